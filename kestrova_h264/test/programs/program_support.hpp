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

// What the process tests of both programs share beyond kestrova_h264_testing: the shipped
// profiles by name, the entry point with a private /etc/kestrova, images with known content, and
// what decode_all_app logs about raw_data.

#ifndef PROGRAMS__PROGRAM_SUPPORT_HPP_
#define PROGRAMS__PROGRAM_SUPPORT_HPP_

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "kestrova_h264_msgs/msg/dual_compressed_image.hpp"
#include "kestrova_h264_testing/output.hpp"
#include "kestrova_h264_testing/peer.hpp"
#include "kestrova_h264_testing/process.hpp"
#include "kestrova_h264_testing/test_main.hpp"
#include "sensor_msgs/msg/image.hpp"

namespace kestrova_h264
{
namespace test
{

// The messages, images and byte strings the tests send and read.
using Bytes = std::vector<std::uint8_t>;
using kestrova_h264_msgs::msg::DualCompressedImage;
using sensor_msgs::msg::Image;
using std::chrono::milliseconds;

// Programs under test, their configuration and their ends.
using kestrova_h264_testing::EtcConfig;
using kestrova_h264_testing::ExitStatus;
using kestrova_h264_testing::Program;
using kestrova_h264_testing::RosArgs;
using kestrova_h264_testing::Stream;

// What they print.
using kestrova_h264_testing::CountOf;
using kestrova_h264_testing::FatalLines;
using kestrova_h264_testing::HasOneFatalLineNaming;

// Their ROS 2 side and the waits on them.
using kestrova_h264_testing::kLongWait;
using kestrova_h264_testing::Peer;
using kestrova_h264_testing::ResidentKb;
using kestrova_h264_testing::WaitUntil;

/// What decode_all_app logs when a message's raw_data equals the decoded RGB picture, the
/// decoded gray picture, or neither.
inline constexpr char kRgbEqual[] = "!!!!the original image and decode image are equal";
inline constexpr char kGrayEqual[] = "******************************";
inline constexpr char kNotEqual[] = "the original image and decode image are not equal";

/// Frames from one keyframe to the next in the shipped profiles (key-int-max).
inline constexpr int kKeyframeInterval = 30;

/// The shipped profile config/<file_name> (for example "gst-lossless.yaml").
EtcConfig Profile(const std::string & file_name);

/// gtest entry point of the programs' process tests: kestrova_h264_testing::ProcessTestMain
/// with the test process moved into a private mount namespace in which /etc/kestrova exists
/// (an empty tmpfs; the machine's own file is never touched), so that programs can be given a
/// profile of their own. Needs root.
int ProcessTestMain(int argc, char ** argv);

/// An image with deterministic content: `height` rows of `step` bytes (0 means packed:
/// width x bytes_per_pixel), pixel bytes from a moving scene selected by `t`, padding bytes 0xEE.
/// The header carries frame id "cam" and the stamp t seconds + 1000 t nanoseconds.
sensor_msgs::msg::Image MakeImage(
  const std::string & encoding, uint32_t width, uint32_t height, uint32_t bytes_per_pixel, int t,
  uint32_t step = 0);

}  // namespace test
}  // namespace kestrova_h264

#endif  // PROGRAMS__PROGRAM_SUPPORT_HPP_
