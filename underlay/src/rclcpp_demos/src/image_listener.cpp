// Copyright 2026 Kestrova contributors
//
// Licensed under the Apache License, Version 2.0 (the "License");
// you may not use this file except in compliance with the License.
// You may obtain a copy of the License at
//
//     http://www.apache.org/licenses/LICENSE-2.0
//
// Unless required by applicable law or agreed to in writing, software
// distributed under the License is distributed on an "AS IS" BASIS,
// WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied.
// See the License for the specific language governing permissions and
// limitations under the License.

// Receives image_talker's frames and checks each one: its bytes, its size, that the callback
// runs on the thread that spins, and which frames went missing. Prints one summary line on
// exit:
//   frames=N intact=N corrupt=N missing=N other_thread=N p50_ms=X p99_ms=X
//
// Parameters: topic (image).

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "image_pattern.hpp"
#include "rclcpp/rclcpp.hpp"
#include "sensor_msgs/msg/image.hpp"

class ImageListener : public rclcpp::Node
{
public:
  ImageListener() : Node("image_listener")
  {
    const auto topic = declare_parameter("topic", std::string("image"));
    subscription_ = create_subscription<sensor_msgs::msg::Image>(
      topic, 10, [this](sensor_msgs::msg::Image::ConstSharedPtr message) { on_image(*message); });
  }

  void set_spin_thread(std::thread::id id) { spin_thread_ = id; }

  void print_summary() const { tally_.print_summary(); }

private:
  void on_image(const sensor_msgs::msg::Image & message)
  {
    const double latency_ms =
      (now() - rclcpp::Time(message.header.stamp, RCL_ROS_TIME)).seconds() * 1e3;
    if (std::this_thread::get_id() != spin_thread_) {
      ++tally_.other_thread;
    }
    const uint64_t sequence = std::stoull(message.header.frame_id);
    const bool size_ok = message.data.size() == static_cast<size_t>(message.step) * message.height;
    const bool intact = size_ok && check_pattern(sequence, message.data);
    tally_.record(sequence, intact, latency_ms);
    if (!intact) {
      RCLCPP_ERROR(get_logger(), "frame %lu is corrupt", static_cast<unsigned long>(sequence));
    }
  }

  rclcpp::Subscription<sensor_msgs::msg::Image>::SharedPtr subscription_;
  std::thread::id spin_thread_;
  FrameTally tally_;
};

int main(int argc, char * argv[])
{
  rclcpp::init(argc, argv);
  auto node = std::make_shared<ImageListener>();
  node->set_spin_thread(std::this_thread::get_id());
  rclcpp::spin(node);
  node->print_summary();
  rclcpp::shutdown();
  return 0;
}
