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

// The images a program is told to expect before the first one comes (parameters warm_up_width,
// warm_up_height, warm_up_encoding): it then builds its coder at start and warms it up, so that
// the first real frame does not wait for the pipeline's start, its memory and its threads.
// Header-only, shared by encode_all_app and decode_all_app.

#ifndef WARM_UP_HPP_
#define WARM_UP_HPP_

#include <cstdint>
#include <optional>
#include <string>

#include "kestrova_h264/format.hpp"
#include "rclcpp/rclcpp.hpp"

namespace kestrova_h264
{

/// Frames a pipeline is warmed up with: the first allocates, the next ones reach the steady
/// state of a codec that keeps a reference frame.
constexpr int kWarmUpFrames = 3;
/// Largest width or height a warm-up is built for.
constexpr std::int64_t kMaxWarmUpSide = 16384;

/// Size and encoding of the expected images.
struct WarmUpImages
{
  std::string encoding;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  /// 16-bit images, which travel as 8-bit gray frames twice as wide.
  bool gray() const { return encoding == "mono16" || encoding == "16UC1"; }
  /// The coder format and the width and height of the frames the images travel as.
  Format format() const { return gray() ? Format::GRAY : Format::RGB; }
  int frame_width() const { return static_cast<int>(gray() ? width * 2 : width); }
  int frame_height() const { return static_cast<int>(height); }
  /// "rgb8 1280x720", for the log.
  std::string Describe() const
  {
    return encoding + " " + std::to_string(width) + "x" + std::to_string(height);
  }
};

/// Declares the three parameters on `node` and returns the images they describe; nothing when
/// width and height are 0 (the default: no warm-up), and a warning besides when they do not
/// describe images the programs take.
inline std::optional<WarmUpImages> DeclareWarmUpParameters(rclcpp::Node & node)
{
  rcl_interfaces::msg::ParameterDescriptor width_descriptor;
  width_descriptor.description =
    "width of the images to expect; with warm_up_height, the coder is built and warmed up at "
    "start instead of on the first image (0: no warm-up)";
  rcl_interfaces::msg::ParameterDescriptor height_descriptor;
  height_descriptor.description = "height of the images to expect (0: no warm-up)";
  rcl_interfaces::msg::ParameterDescriptor encoding_descriptor;
  encoding_descriptor.description = "encoding of the images to expect: rgb8, bgr8, mono16 or 16UC1";
  const std::int64_t width =
    node.declare_parameter<std::int64_t>("warm_up_width", 0, width_descriptor);
  const std::int64_t height =
    node.declare_parameter<std::int64_t>("warm_up_height", 0, height_descriptor);
  const std::string encoding =
    node.declare_parameter<std::string>("warm_up_encoding", "rgb8", encoding_descriptor);
  if (width == 0 && height == 0) {
    return std::nullopt;
  }
  const char * problem = nullptr;
  if (width <= 0 || height <= 0 || width > kMaxWarmUpSide || height > kMaxWarmUpSide) {
    problem = "width and height must be 1 to 16384";
  } else if (
    encoding != "rgb8" && encoding != "bgr8" && encoding != "mono16" && encoding != "16UC1") {
    problem = "the encoding must be rgb8, bgr8, mono16 or 16UC1";
  }
  if (problem != nullptr) {
    RCLCPP_WARN(
      node.get_logger(),
      "no warm-up: warm_up_width %lld, warm_up_height %lld, warm_up_encoding '%s' (%s)",
      static_cast<long long>(width), static_cast<long long>(height),  // NOLINT(runtime/int)
      encoding.c_str(), problem);
    return std::nullopt;
  }
  WarmUpImages images;
  images.encoding = encoding;
  images.width = static_cast<std::uint32_t>(width);
  images.height = static_cast<std::uint32_t>(height);
  return images;
}

}  // namespace kestrova_h264

#endif  // WARM_UP_HPP_
