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

// Process tests of encode_all_app's image path, fed and read over DDS: which images are
// selected and published, what each message carries, and that timeouts, failing pipelines and
// unusable images are handled without stopping the encoder.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "encoder_run.hpp"
#include "kestrova_h264_msgs/msg/dual_compressed_image.hpp"
#include "program_support.hpp"

namespace kestrova_h264
{
namespace test
{
namespace
{

struct SelectionCase
{
  const char * label;
  std::vector<std::string> params;
  std::vector<Step> steps;
};

void PrintTo(const SelectionCase & c, std::ostream * os)
{
  *os << c.label;
}

class EncoderSelection : public testing::TestWithParam<SelectionCase>
{
};

TEST_P(EncoderSelection, PublishesWhatWasSelected)
{
  const SelectionCase & c = GetParam();
  EncoderRun run(Profile("gst.yaml"), c.params);
  run.Feed(c.steps);
  const bool original_frame =
    std::find(c.params.begin(), c.params.end(), "original_frame:=true") != c.params.end();
  CheckMessages(c.steps, run.Messages(), original_frame);
  EXPECT_EQ(run.program().Stderr().find("encode timeout"), std::string::npos)
    << run.program().Transcript();
}

// The first image is encoded too.
std::vector<Step> EveryImage()
{
  std::vector<Step> steps;
  for (int t = 1; t <= 6; ++t) {
    steps.push_back({Rgb(t), Outcome::kEncoded, "h264_rgb"});
  }
  return steps;
}

std::vector<Step> EveryThirdImage()
{
  std::vector<Step> steps;
  for (int t = 1; t <= 12; ++t) {
    steps.push_back({Rgb(t), t % 3 == 0 ? Outcome::kEncoded : Outcome::kDropped, "h264_rgb"});
  }
  return steps;
}

// bgr8 travels on the RGB path, turned into RGB; it shares the rgb8 encoder of its size.
std::vector<Step> BgrAmongRgb()
{
  return {
    {Other("bgr8", 1), Outcome::kEncoded, "h264_rgb"},
    {Rgb(2), Outcome::kEncoded, "h264_rgb"},
    {Other("bgr8", 3), Outcome::kEncoded, "h264_rgb"},
    {Rgb(4), Outcome::kEncoded, "h264_rgb"},
  };
}

// Encodings are compared exactly: other spellings, and encodings the encoder does not code,
// publish nothing, before and after encoded images.
std::vector<Step> UnsupportedEncodings()
{
  return {
    {Other("RGB8", 1), Outcome::kDropped, ""},  {Other("Mono16", 2), Outcome::kDropped, ""},
    {Other("16uc1", 3), Outcome::kDropped, ""}, {Other("", 4), Outcome::kDropped, ""},
    {Rgb(5), Outcome::kEncoded, "h264_rgb"},    {Other("mono8", 6), Outcome::kDropped, ""},
    {Rgb(7), Outcome::kEncoded, "h264_rgb"},
  };
}

// 16-bit images take the gray path whichever of the two names they carry; a colour image in
// between switches the encoder to the RGB path and back.
std::vector<Step> Depth()
{
  return {
    {Other("mono16", 1), Outcome::kEncoded, "h264_gray"},
    {Other("16UC1", 2), Outcome::kEncoded, "h264_gray"},
    {Other("bgr8", 3), Outcome::kEncoded, "h264_rgb"},
    {Other("16UC1", 4), Outcome::kEncoded, "h264_gray"},
  };
}

// Unusable images among good ones publish nothing, and the encoder keeps working; images of
// another size rebuild it.
std::vector<Step> SizesAndBadImagesMixedIn()
{
  Image short_data = Rgb(4);
  short_data.data.resize(short_data.data.size() - 1);
  Image too_short_step = Rgb(9);
  too_short_step.step = 10;  // rows are then taken as packed
  return {
    {Rgb(1, 0, 0), Outcome::kDropped, ""},
    {Rgb(2), Outcome::kEncoded, "h264_rgb"},
    {Rgb(3), Outcome::kEncoded, "h264_rgb"},
    {short_data, Outcome::kDropped, ""},
    {Rgb(5, 0, 16), Outcome::kDropped, ""},
    {Rgb(6, 31, 16), Outcome::kEncoded, "h264_rgb"},
    {Rgb(7, 16, 32), Outcome::kEncoded, "h264_rgb"},
    {Other("mono16", 8), Outcome::kEncoded, "h264_gray"},
    {too_short_step, Outcome::kEncoded, "h264_rgb"},
    {Rgb(10), Outcome::kEncoded, "h264_rgb"},
  };
}

INSTANTIATE_TEST_SUITE_P(
  Cases, EncoderSelection,
  testing::Values(
    SelectionCase{"every_image", {}, EveryImage()},
    SelectionCase{"every_third_image", {"skip_frame:=3"}, EveryThirdImage()},
    SelectionCase{"bgr_among_rgb", {"original_frame:=true"}, BgrAmongRgb()},
    SelectionCase{"unsupported_encodings", {"original_frame:=false"}, UnsupportedEncodings()},
    SelectionCase{"depth", {"original_frame:=true"}, Depth()},
    SelectionCase{"sizes_and_bad_images", {"original_frame:=true"}, SizesAndBadImagesMixedIn()}),
  [](const testing::TestParamInfo<SelectionCase> & info) { return std::string(info.param.label); });

// Images every 4 ms from the first one, faster than a new pipeline encodes its first frames:
// the images that queue up meanwhile are taken off the subscription (its queue holds ten) and
// encoded in order, so every image gives its message, from the first.
TEST(EncoderImages, NothingLostWhileThePipelineStarts)
{
  constexpr int kImages = 45;
  Peer peer;
  peer.Listen<DualCompressedImage>(kEncoderOutput, rclcpp::QoS(100));
  Program program(ENCODE_ALL_APP, {"--ros-args"}, Profile("gst.yaml"));
  ASSERT_TRUE(peer.WaitForSubscribers<Image>(kEncoderInput)) << program.Transcript();
  ASSERT_TRUE(peer.WaitForPublisher(kEncoderOutput)) << program.Transcript();
  // Matching completes on each side on its own: a moment for the program's side.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  for (int t = 1; t <= kImages; ++t) {
    peer.Publish(kEncoderInput, MakeImage("rgb8", 640, 480, 3, t));
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  EXPECT_TRUE(peer.WaitForMessages(kEncoderOutput, kImages))
    << peer.Count(kEncoderOutput) << " of " << kImages << " messages\n"
    << program.Transcript();
  std::vector<std::int32_t> stamps;
  for (const auto & message : peer.Received<DualCompressedImage>(kEncoderOutput)) {
    stamps.push_back(message.header.stamp.sec);
  }
  std::vector<std::int32_t> expected;
  for (int t = 1; t <= kImages; ++t) {
    expected.push_back(t);
  }
  EXPECT_EQ(stamps, expected);
}

// A pipeline that swallows every frame: each pushed image ends in the timeout log with 0, on
// both paths, and publishes nothing.
TEST(EncoderTimeout, NothingDeliveredLogsAndPublishesNothing)
{
  const std::string swallow =
    "appsrc name=input format=time caps=\"%s\" ! identity drop-probability=1.0 ! "
    "appsink name=output";
  const std::string config = EncoderConfig(swallow);
  for (const std::string encoding : {"rgb8", "mono16"}) {
    SCOPED_TRACE(encoding);
    std::vector<Step> steps;
    for (int t = 1; t <= 3; ++t) {
      steps.push_back({Other(encoding, t), Outcome::kDropped, ""});
    }
    EncoderRun run(EtcConfig::Text(config));
    run.Feed(steps);
    const std::string timeout = "[h264encoder_image_raw]: encode timeout, cv_ready is 0";
    ASSERT_TRUE(WaitUntil(
      [&] { return CountOf(run.program().Stderr(), timeout) == steps.size(); }, kLongWait))
      << run.program().Transcript();
    EXPECT_TRUE(run.Messages().empty());
  }
}

// A pipeline that fails: one ERROR line with GStreamer's text and the frame size, one rebuild,
// then the size is given up with one WARN line; nothing is published and memory stays flat.
TEST(EncoderFailure, OneErrorOneRebuildThenTheSizeIsGivenUp)
{
  // x264 refuses 4:2:0 frames of an odd width.
  const std::string failing =
    "appsrc name=input format=time caps=\"%s\" ! videoconvert ! video/x-raw,format=I420 ! "
    "x264enc tune=zerolatency speed-preset=ultrafast ! "
    "video/x-h264,stream-format=byte-stream,alignment=au ! appsink name=output";
  const std::string config = EncoderConfig(failing);
  std::vector<Step> steps;
  for (int t = 1; t <= 40; ++t) {
    steps.push_back({Rgb(t, 641, 480), Outcome::kDropped, ""});
  }
  EncoderRun run(EtcConfig::Text(config));
  run.Feed({steps.begin(), steps.begin() + 5});
  ASSERT_TRUE(run.program().WaitForText(Stream::kStderr, "are dropped until either changes"))
    << run.program().Transcript();
  const long before = ResidentKb(run.program().pid());  // NOLINT(runtime/int)
  run.Feed({steps.begin() + 5, steps.end()});
  // An image of another size is encoded: the profile copes with even sizes.
  run.Feed({{Rgb(41, 640, 480), Outcome::kEncoded, "h264_rgb"}});
  const long after = ResidentKb(run.program().pid());  // NOLINT(runtime/int)
  std::printf("[ resident ] %ld kB after the failures, %ld kB 35 images later\n", before, after);
  EXPECT_LT(after - before, 16 * 1024);

  const std::string err = run.program().Stderr();
  auto count = [&](const std::string & text) { return CountOf(err, text); };
  EXPECT_EQ(count("[ERROR]"), 1u) << err;
  EXPECT_EQ(count("encoder pipeline failed for rgb8 641x480 frames (RGB 641x480"), 1u) << err;
  EXPECT_EQ(count("rebuilt encoder pipeline failed again for rgb8 641x480"), 1u) << err;
  EXPECT_EQ(count("encode timeout"), 0u) << err;
  ASSERT_EQ(run.Messages().size(), 1u);
  EXPECT_EQ(run.Messages()[0].header.stamp.sec, 41);
}

// Images of an encoding the encoder does not code, or with too few bytes, give a warning that
// names what was received (and, for the encoding, what is supported).
TEST(EncoderBadImage, WarningsNameWhatWasReceived)
{
  Image short_data = Rgb(2);
  short_data.data.resize(100);
  EncoderRun run(Profile("gst.yaml"));
  run.Feed(
    {{Other("yuv422", 1), Outcome::kDropped, ""},
     {short_data, Outcome::kDropped, ""},
     {Rgb(3), Outcome::kEncoded, "h264_rgb"}});
  const std::string err = run.program().Stderr();
  for (const std::string text :
       {"[WARN] [",
        "[h264encoder_image_raw]: image encoding 'yuv422' is not supported (supported: "
        "rgb8, bgr8, mono16, 16UC1); nothing published",
        "[h264encoder_image_raw]: image not encoded (fewer bytes than its size needs): rgb8 32x16 "
        "step 96 needs at least 1536 bytes, received 100"}) {
    EXPECT_NE(err.find(text), std::string::npos) << text << "\n" << run.program().Transcript();
  }
}

}  // namespace
}  // namespace test
}  // namespace kestrova_h264

int main(int argc, char ** argv)
{
  return kestrova_h264::test::ProcessTestMain(argc, argv);
}
