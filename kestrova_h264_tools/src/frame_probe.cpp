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

// Records when frames arrive: one line per message on stdout, "<tag> <stamp_ns> <arrival_ns>",
// for link benchmarks that compare what one host sent with what another host decoded. Both
// times are on the system clock, so hosts simulated on one machine compare directly.
//
// Parameters: image_topic (sensor_msgs/Image, tag I; "" for none), h264_topic
// (kestrova_h264_msgs/DualCompressedImage, tag H; "" for none).

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "kestrova_h264_msgs/msg/dual_compressed_image.hpp"
#include "parameters.hpp"
#include "program_main.hpp"
#include "rclcpp/rclcpp.hpp"
#include "sensor_msgs/msg/image.hpp"

namespace
{

int64_t stamp_ns(const builtin_interfaces::msg::Time & stamp)
{
  return static_cast<int64_t>(stamp.sec) * 1000000000LL + stamp.nanosec;
}

int64_t now_ns()
{
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
           std::chrono::system_clock::now().time_since_epoch())
    .count();
}

void record(char tag, const builtin_interfaces::msg::Time & stamp)
{
  std::printf(
    "%c %lld %lld\n", tag, static_cast<long long>(stamp_ns(stamp)),
    static_cast<long long>(now_ns()));
  std::fflush(stdout);
}

class FrameProbe : public rclcpp::Node
{
public:
  FrameProbe() : Node("frame_probe")
  {
    using kestrova_h264_tools::Described;
    const auto image_topic = declare_parameter<std::string>(
      "image_topic", "/image_raw_new",
      Described("sensor_msgs/msg/Image topic, lines tagged I; \"\" for none"));
    const auto h264_topic = declare_parameter<std::string>(
      "h264_topic", "",
      Described("kestrova_h264_msgs/msg/DualCompressedImage topic, lines tagged H; \"\" for none"));
    if (!image_topic.empty()) {
      images_ = create_subscription<sensor_msgs::msg::Image>(
        image_topic, rclcpp::QoS(10),
        [](sensor_msgs::msg::Image::ConstSharedPtr image) { record('I', image->header.stamp); });
    }
    if (!h264_topic.empty()) {
      h264_ = create_subscription<kestrova_h264_msgs::msg::DualCompressedImage>(
        h264_topic, rclcpp::QoS(10),
        [](kestrova_h264_msgs::msg::DualCompressedImage::ConstSharedPtr message) {
          record('H', message->header.stamp);
        });
    }
  }

  bool Finish() { return true; }

private:
  rclcpp::Subscription<sensor_msgs::msg::Image>::SharedPtr images_;
  rclcpp::Subscription<kestrova_h264_msgs::msg::DualCompressedImage>::SharedPtr h264_;
};

}  // namespace

int main(int argc, char ** argv)
{
  return kestrova_h264_tools::RunProgram<FrameProbe>(argc, argv, "frame_probe");
}
