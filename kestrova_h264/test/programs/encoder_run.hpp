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

// encode_all_app fed image by image: the steps of a run with what each image must give, one
// running program with the peer around it, and the checks of what it published.

#ifndef PROGRAMS__ENCODER_RUN_HPP_
#define PROGRAMS__ENCODER_RUN_HPP_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kestrova_h264_msgs/msg/dual_compressed_image.hpp"
#include "program_support.hpp"
#include "sensor_msgs/msg/image.hpp"

namespace kestrova_h264
{
namespace test
{

/// The encoder's input topic in these runs, and its output topic with skip_frame 1.
inline constexpr char kEncoderInput[] = "/image_raw";
inline constexpr char kEncoderOutput[] = "/image_raw/h264";

/// What the program is expected to do with one image.
enum class Outcome {
  kDropped,  ///< not selected, of an unsupported encoding, or unusable: no message
  kEncoded,  ///< a message with this image's header and freshly encoded data
};

/// One image of a run and what it must give.
struct Step
{
  sensor_msgs::msg::Image image;
  Outcome outcome;
  std::string format;  ///< format of a kEncoded message
};

/// Runs encode_all_app, publishes the steps' images one by one and returns what it published.
/// The last step of a Feed must publish, so that once its message is in, nothing earlier can
/// still come (the program handles images in order).
class EncoderRun
{
public:
  /// Starts the program with `config` as its /etc/kestrova/gst.yaml and `params` as -p
  /// overrides, listening on the output topic they choose.
  explicit EncoderRun(const EtcConfig & config, const std::vector<std::string> & params = {});

  /// The output topic for `params`: "/h264_skip_frame" unless skip_frame is 1.
  static std::string OutputTopic(const std::vector<std::string> & params);

  /// Publishes every image, a little apart (an image that builds a pipeline takes longer, and
  /// the subscription keeps only the last 10), then waits for the messages they must give.
  void Feed(const std::vector<Step> & steps);

  /// Everything published so far.
  std::vector<kestrova_h264_msgs::msg::DualCompressedImage> Messages();
  Program & program() { return *program_; }

private:
  Peer peer_;
  std::unique_ptr<Program> program_;
  std::string output_;
  bool settled_ = false;
};

/// Checks the messages against the steps: one message per encoded step, in order, with that
/// image's header, the step's format, fresh data and (with original_frame) the encoded frame in
/// raw_data.
void CheckMessages(
  const std::vector<Step> & steps,
  const std::vector<kestrova_h264_msgs::msg::DualCompressedImage> & messages, bool original_frame);

/// An rgb8 image of the moving scene at time `t`.
sensor_msgs::msg::Image Rgb(int t, uint32_t width = 32, uint32_t height = 16);
/// A 32x16 image of `encoding` (3 bytes per pixel for rgb8, bgr8 and RGB8, 2 otherwise).
sensor_msgs::msg::Image Other(const std::string & encoding, int t);

/// A configuration with both encoder keys set to `description` and an unusable decoder key.
std::string EncoderConfig(const std::string & description);

}  // namespace test
}  // namespace kestrova_h264

#endif  // PROGRAMS__ENCODER_RUN_HPP_
