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

// encode_all_app fed image by image (encoder_run.hpp).

#include "encoder_run.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kestrova_h264
{
namespace test
{

using namespace std::chrono_literals;

EncoderRun::EncoderRun(const EtcConfig & config, const std::vector<std::string> & params)
: output_(OutputTopic(params))
{
  peer_.Listen<DualCompressedImage>(output_);
  program_ = std::make_unique<Program>(ENCODE_ALL_APP, RosArgs(params), config);
}

std::string EncoderRun::OutputTopic(const std::vector<std::string> & params)
{
  for (const auto & p : params) {
    if (p.rfind("skip_frame:=", 0) == 0 && p != "skip_frame:=1") {
      return std::string(kEncoderInput) + "/h264_skip_frame";
    }
  }
  return kEncoderOutput;
}

void EncoderRun::Feed(const std::vector<Step> & steps)
{
  ASSERT_TRUE(peer_.WaitForSubscribers<Image>(kEncoderInput)) << program_->Transcript();
  ASSERT_TRUE(peer_.WaitForPublisher(output_)) << program_->Transcript();
  if (!settled_) {
    // Matching completes on each side on its own: the program's writer may not know this
    // reader yet when this side already knows the writer, and the first image is encoded.
    std::this_thread::sleep_for(1s);
    settled_ = true;
  }
  for (const Step & step : steps) {
    peer_.Publish(kEncoderInput, step.image);
    std::this_thread::sleep_for(100ms);
  }
  size_t published = 0;
  for (const auto & s : steps) {
    published += s.outcome != Outcome::kDropped;
  }
  ASSERT_TRUE(peer_.WaitForMessages(output_, published)) << program_->Transcript();
}

std::vector<DualCompressedImage> EncoderRun::Messages()
{
  return peer_.Received<DualCompressedImage>(output_);
}

namespace
{

// The frame that was encoded for an image, as raw_data carries it: the image's own bytes, or
// for bgr8 the packed RGB rows made from them.
Bytes EncodedFrame(const Image & image)
{
  if (image.encoding != "bgr8") {
    return image.data;
  }
  Bytes rgb;
  for (size_t y = 0; y < image.height; ++y) {
    for (size_t x = 0; x < image.width; ++x) {
      const size_t at = y * image.step + x * 3;
      rgb.insert(rgb.end(), {image.data[at + 2], image.data[at + 1], image.data[at]});
    }
  }
  return rgb;
}

}  // namespace

void CheckMessages(
  const std::vector<Step> & steps, const std::vector<DualCompressedImage> & messages,
  bool original_frame)
{
  DualCompressedImage previous;
  size_t m = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step & s = steps[i];
    if (s.outcome == Outcome::kDropped) {
      continue;
    }
    ASSERT_LT(m, messages.size()) << "no message for image " << i;
    const DualCompressedImage & msg = messages[m++];
    SCOPED_TRACE("image " + std::to_string(i) + " (" + s.image.encoding + ")");
    EXPECT_EQ(msg.header, s.image.header);
    EXPECT_TRUE(msg.extra_data.empty());
    EXPECT_EQ(msg.format, s.format);
    EXPECT_FALSE(msg.data.empty());
    EXPECT_NE(msg.data, previous.data);
    EXPECT_EQ(msg.raw_data, original_frame ? EncodedFrame(s.image) : Bytes{});
    previous = msg;
  }
  EXPECT_EQ(m, messages.size()) << "messages for images that should leave no trace";
}

Image Rgb(int t, uint32_t width, uint32_t height)
{
  return MakeImage("rgb8", width, height, 3, t);
}

Image Other(const std::string & encoding, int t)
{
  const bool three_bytes = encoding == "bgr8" || encoding == "RGB8" || encoding == "rgb8";
  return MakeImage(encoding, 32, 16, three_bytes ? 3 : 2, t);
}

std::string EncoderConfig(const std::string & description)
{
  return "encoder_rgb_pipeline: '" + description + "'\n" + "encoder_gray_pipeline: '" +
         description + "'\ndecoder_pipeline: 'x'\n";
}

}  // namespace test
}  // namespace kestrova_h264
