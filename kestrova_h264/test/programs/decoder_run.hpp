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

// decode_all_app fed from this process: H.264 streams made here with VideoEncoder, messages that
// carry them, and one running program with the peer that feeds it and reads its images.

#ifndef PROGRAMS__DECODER_RUN_HPP_
#define PROGRAMS__DECODER_RUN_HPP_

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kestrova_h264/format.hpp"
#include "kestrova_h264_msgs/msg/dual_compressed_image.hpp"
#include "program_support.hpp"
#include "sensor_msgs/msg/image.hpp"

namespace kestrova_h264
{
namespace test
{

/// The decoder's input and output topics in these runs.
inline constexpr char kDecoderInput[] = "/cam/h264";
inline constexpr char kDecoderOutput[] = "/cam_new";

/// Bit-exact for both formats; gray frames go through 4:4:4 so that odd widths encode too.
extern const char kLosslessConfig[];

/// Bound of the wait for a frame that must come.
inline constexpr std::chrono::milliseconds kFrameWait{5000};
/// Bound of the wait after a message that must give nothing.
inline constexpr std::chrono::milliseconds kNoFrameWait{300};

/// A raw frame and its H.264 access unit.
struct Frame
{
  Bytes raw;
  Bytes h264;
};

/// Encodes `count` frames of a moving scene in this process with kLosslessConfig (keyframes at
/// 0, 30, 60 ...); empty after a failure.
std::vector<Frame> EncodeStream(Format format, int width, int height, int count);

/// A message of `format` carrying `h264` (and `raw` as raw_data), stamped `stamp` seconds,
/// frame id "cam".
kestrova_h264_msgs::msg::DualCompressedImage Message(
  const char * format, const Bytes & h264, int stamp, Bytes raw = {});

/// One decode_all_app on kDecoderInput -> kDecoderOutput and the peer that feeds and reads it.
class DecoderRun
{
public:
  /// Starts the program with `config` as its /etc/kestrova/gst.yaml and waits until a message
  /// gets through (ready).
  explicit DecoderRun(const EtcConfig & config = EtcConfig::Text(kLosslessConfig));

  /// Publishes `message` and waits up to `wait` for one more image; returns it, or null.
  std::unique_ptr<sensor_msgs::msg::Image> Send(
    const kestrova_h264_msgs::msg::DualCompressedImage & message, std::chrono::milliseconds wait);

  /// Publishes `message` and waits up to `wait` for the image stamped as it is; images of
  /// earlier messages that come meanwhile (a decoder still working through a backlog) are passed
  /// over. Returns the image, or null.
  std::unique_ptr<sensor_msgs::msg::Image> SendAndMatch(
    const kestrova_h264_msgs::msg::DualCompressedImage & message, std::chrono::milliseconds wait);

  /// Log lines of the program (rcutils writes them to standard error).
  std::string Log() const { return program.Stderr(); }

  Peer peer;
  Program program;
  bool ready = false;

private:
  bool Probe();
};

}  // namespace test
}  // namespace kestrova_h264

#endif  // PROGRAMS__DECODER_RUN_HPP_
