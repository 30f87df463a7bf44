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

// scene_camera: the link benchmark's camera. Publishes the frames of a LinkScene as rgb8
// sensor_msgs/msg/Image at a fixed rate, stamped with the system clock when published, and
// prints "S <index> <stamp_ns>" for each on stdout, so that a report can match what was sent
// with what the other host decoded. At exit one line on stderr says how many frames went out,
// at what rate, and what rendering cost.
//
// Parameters: topic (/image_raw), width (1280), height (720), rate (30.0), seed, detail
// (LinkScene's), frames (stop after that many; 0: until stopped).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "link_scene.hpp"
#include "parameters.hpp"
#include "program_main.hpp"
#include "rclcpp/rclcpp.hpp"
#include "sensor_msgs/msg/image.hpp"

namespace kestrova_h264_tools
{
namespace
{

using Clock = std::chrono::steady_clock;

int64_t SystemNs()
{
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
           std::chrono::system_clock::now().time_since_epoch())
    .count();
}

class SceneCamera : public rclcpp::Node
{
public:
  SceneCamera() : Node("scene_camera")
  {
    const auto topic = declare_parameter<std::string>(
      "topic", "/image_raw", Described("where to publish the frames (sensor_msgs/msg/Image)"));
    const std::string size_complaint =
      "parameters 'width'/'height': must be even, between 144x64 and 8192x8192";
    const auto width = DeclareChecked<int64_t>(
      *this, "width", 1280, DescribedIntegers("frame width in pixels (even)", 144, 8192),
      size_complaint, [](const int64_t & v) { return v % 2 == 0; });
    const auto height = DeclareChecked<int64_t>(
      *this, "height", 720, DescribedIntegers("frame height in pixels (even)", 64, 8192),
      size_complaint, [](const int64_t & v) { return v % 2 == 0; });
    const auto rate = DeclareChecked<double>(
      *this, "rate", 30.0, DescribedDoubles("frames a second", 0.1, 240.0),
      "parameter 'rate': must be between 0.1 and 240 frames a second",
      [](const double & v) { return !std::isnan(v); });
    const auto seed = DeclareChecked<int64_t>(
      *this, "seed", LinkScene::kDefaultSeed,
      DescribedIntegers("the landscape's and the discs' seed", 0, UINT32_MAX),
      "parameter 'seed': must be between 0 and 4294967295");
    const auto detail = DeclareChecked<double>(
      *this, "detail", LinkScene::kDefaultDetail,
      DescribedDoubles("foliage and fine-relief strength (bitrate)", 0.0, 4.0),
      "parameter 'detail': must be between 0 and 4",
      [](const double & v) { return !std::isnan(v); });
    frames_ = DeclareChecked<int64_t>(
      *this, "frames", 0, DescribedIntegers("frames to publish; 0: until stopped", 0, INT64_MAX),
      "parameter 'frames': must be 0 or more");

    const auto start = Clock::now();
    scene_ = std::make_unique<LinkScene>(
      static_cast<uint32_t>(width), static_cast<uint32_t>(height), static_cast<uint32_t>(seed),
      detail);
    RCLCPP_INFO(
      get_logger(), "scene of %ldx%ld rendered in %.2f s; publishing on %s at %.2f Hz",
      static_cast<long>(width), static_cast<long>(height),
      std::chrono::duration<double>(Clock::now() - start).count(), topic.c_str(), rate);
    publisher_ = create_publisher<sensor_msgs::msg::Image>(topic, rclcpp::QoS(10));
    timer_ = create_wall_timer(
      std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(1.0 / rate)),
      [this]() { Tick(); });
  }

  bool Finish()
  {
    const double seconds = sent_ > 1 ? static_cast<double>(last_stamp_ - first_stamp_) / 1e9 : 0.0;
    std::fprintf(
      stderr,
      "scene_camera: %lu frames in %.1f s (%.2f fps); rendering %.1f ms mean, %.1f ms max\n",
      static_cast<unsigned long>(sent_), seconds, seconds > 0 ? (sent_ - 1) / seconds : 0.0,
      sent_ > 0 ? render_total_ms_ / sent_ : 0.0, render_max_ms_);
    return true;
  }

private:
  void Tick()
  {
    if (frames_ > 0 && static_cast<int64_t>(sent_) >= frames_) {
      rclcpp::shutdown();
      return;
    }
    auto message = std::make_unique<sensor_msgs::msg::Image>();
    message->width = scene_->width();
    message->height = scene_->height();
    message->encoding = "rgb8";
    message->step = scene_->width() * 3;
    message->header.frame_id = "scene";
    const auto start = Clock::now();
    scene_->Render(sent_, message->data);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    render_total_ms_ += ms;
    render_max_ms_ = std::max(render_max_ms_, ms);
    const int64_t stamp = SystemNs();
    message->header.stamp.sec = static_cast<int32_t>(stamp / 1000000000);
    message->header.stamp.nanosec = static_cast<uint32_t>(stamp % 1000000000);
    publisher_->publish(std::move(message));
    std::printf("S %lu %lld\n", static_cast<unsigned long>(sent_), static_cast<long long>(stamp));
    std::fflush(stdout);
    if (sent_ == 0) {
      first_stamp_ = stamp;
    }
    last_stamp_ = stamp;
    ++sent_;
  }

  std::unique_ptr<LinkScene> scene_;
  int64_t frames_ = 0;
  uint64_t sent_ = 0;
  int64_t first_stamp_ = 0;
  int64_t last_stamp_ = 0;
  double render_total_ms_ = 0.0;
  double render_max_ms_ = 0.0;
  rclcpp::Publisher<sensor_msgs::msg::Image>::SharedPtr publisher_;
  rclcpp::TimerBase::SharedPtr timer_;
};

}  // namespace
}  // namespace kestrova_h264_tools

int main(int argc, char ** argv)
{
  return kestrova_h264_tools::RunProgram<kestrova_h264_tools::SceneCamera>(
    argc, argv, "scene_camera");
}
