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
// selected and published, what each message carries, that the published H.264 decodes (with
// gst-launch-1.0 and avdec_h264, independently of the coding library) into the frames sent, and
// that unusable images are skipped without stopping the encoder.

#include <stdlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "kestrova_h264_msgs/msg/dual_compressed_image.hpp"
#include "program_support.hpp"

namespace kestrova_h264
{
namespace test
{
namespace
{

using kestrova_h264_msgs::msg::DualCompressedImage;
using sensor_msgs::msg::Image;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr char kInput[] = "/image_raw";
constexpr char kOutput[] = "/image_raw/h264";

// What the program is expected to do with one image.
enum class Outcome
{
  kDropped,    // not selected, of an unsupported encoding, or unusable: no message
  kEncoded,    // a message with this image's header and freshly encoded data
};

struct Step
{
  Image image;
  Outcome outcome;
  std::string format;  // format of a kEncoded message
};

// Runs encode_all_app, publishes the steps' images one by one and returns what it published,
// checked against the steps. The last step must publish, so that once its message is in,
// nothing earlier can still come (the program handles images in order).
class EncoderRun
{
public:
  EncoderRun(const EtcConfig & config, std::vector<std::string> params = {})
  {
    std::vector<std::string> args{"--ros-args"};
    for (const auto & p : params) {
      args.insert(args.end(), {"-p", p});
    }
    const std::string output = OutputTopic(params);
    peer_.Listen<DualCompressedImage>(output);
    program_ = std::make_unique<Program>(ENCODE_ALL_APP, args, config);
    output_ = output;
  }

  static std::string OutputTopic(const std::vector<std::string> & params)
  {
    for (const auto & p : params) {
      if (p.rfind("skip_frame:=", 0) == 0 && p != "skip_frame:=1") {
        return std::string(kInput) + "/h264_skip_frame";
      }
    }
    return kOutput;
  }

  // Publishes every image, a little apart: an image that builds a pipeline takes longer, and
  // the subscription keeps only the last 10.
  void Feed(const std::vector<Step> & steps)
  {
    ASSERT_TRUE(peer_.WaitForSubscribers<Image>(kInput)) << program_->Transcript();
    ASSERT_TRUE(peer_.WaitForPublisher(output_)) << program_->Transcript();
    if (!settled_) {
      // Matching completes on each side on its own: the program's writer may not know this
      // reader yet when this side already knows the writer, and the first image is encoded.
      std::this_thread::sleep_for(1s);
      settled_ = true;
    }
    for (const Step & step : steps) {
      peer_.Publish(kInput, step.image);
      std::this_thread::sleep_for(100ms);
    }
    size_t published = 0;
    for (const auto & s : steps) {
      published += s.outcome != Outcome::kDropped;
    }
    ASSERT_TRUE(peer_.WaitForMessages(output_, published)) << program_->Transcript();
  }

  std::vector<DualCompressedImage> Messages() {return peer_.Received<DualCompressedImage>(output_);}
  Program & program() {return *program_;}

private:
  Peer peer_;
  std::unique_ptr<Program> program_;
  std::string output_;
  bool settled_ = false;
};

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

// Checks the messages against the steps: one message per encoded step, in order, with that
// image's header, the step's format, fresh data and (with original_frame) the encoded frame in
// raw_data.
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

Image Rgb(int t, uint32_t width = 32, uint32_t height = 16)
{
  return MakeImage("rgb8", width, height, 3, t);
}

Image Other(const std::string & encoding, int t)
{
  return MakeImage(encoding, 32, 16, encoding == "bgr8" || encoding == "RGB8" || encoding == "rgb8" ? 3 : 2, t);
}

struct SelectionCase
{
  const char * label;
  std::vector<std::string> params;
  std::vector<Step> steps;
};

void PrintTo(const SelectionCase & c, std::ostream * os) {*os << c.label;}

class EncoderSelection : public testing::TestWithParam<SelectionCase> {};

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
    {Other("RGB8", 1), Outcome::kDropped, ""},
    {Other("Mono16", 2), Outcome::kDropped, ""},
    {Other("16uc1", 3), Outcome::kDropped, ""},
    {Other("", 4), Outcome::kDropped, ""},
    {Rgb(5), Outcome::kEncoded, "h264_rgb"},
    {Other("mono8", 6), Outcome::kDropped, ""},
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
  Cases, EncoderSelection, testing::Values(
    SelectionCase{"every_image", {}, EveryImage()},
    SelectionCase{"every_third_image", {"skip_frame:=3"}, EveryThirdImage()},
    SelectionCase{"bgr_among_rgb", {"original_frame:=true"}, BgrAmongRgb()},
    SelectionCase{"unsupported_encodings", {"original_frame:=false"}, UnsupportedEncodings()},
    SelectionCase{"depth", {"original_frame:=true"}, Depth()},
    SelectionCase{"sizes_and_bad_images", {"original_frame:=true"}, SizesAndBadImagesMixedIn()}),
  [](const testing::TestParamInfo<SelectionCase> & info) {return std::string(info.param.label);});

// ---------------------------------------------------------------------------------------------

// Decodes a concatenated H.264 byte stream with gst-launch-1.0 and avdec_h264 into packed
// frames of `row_bytes` x `height` (gst-launch writes rows padded to 4 bytes).
std::vector<Bytes> DecodeIndependently(
  const Bytes & stream, const std::string & format, size_t row_bytes, size_t height)
{
  char dir[] = "/tmp/kestrova-decode-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    ADD_FAILURE() << "mkdtemp";
    return {};
  }
  const std::string in = std::string(dir) + "/in.h264";
  const std::string out = std::string(dir) + "/out.raw";
  std::ofstream(in, std::ios::binary).write(
    reinterpret_cast<const char *>(stream.data()), static_cast<std::streamsize>(stream.size()));
  const std::string command = "gst-launch-1.0 -q filesrc location=" + in +
    " ! h264parse ! avdec_h264 ! videoconvert matrix-mode=none ! video/x-raw,format=" + format +
    " ! filesink location=" + out + " > " + dir + "/log 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream raw(out, std::ios::binary);
  const Bytes all((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(dir);
  EXPECT_EQ(status, 0) << command;

  const size_t stride = (row_bytes + 3) / 4 * 4;
  std::vector<Bytes> frames;
  for (size_t at = 0; at + stride * height <= all.size(); at += stride * height) {
    Bytes frame;
    for (size_t y = 0; y < height; ++y) {
      const auto row = all.begin() + static_cast<std::ptrdiff_t>(at + y * stride);
      frame.insert(frame.end(), row, row + static_cast<std::ptrdiff_t>(row_bytes));
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

// The pixel bytes of an image without its row padding.
Bytes Packed(const Image & image, size_t row_bytes)
{
  Bytes packed;
  for (size_t y = 0; y < image.height; ++y) {
    const auto row = image.data.begin() + static_cast<std::ptrdiff_t>(y * image.step);
    packed.insert(packed.end(), row, row + static_cast<std::ptrdiff_t>(row_bytes));
  }
  return packed;
}

struct RoundTripCase
{
  const char * label;
  const char * profile;
  std::string encoding;
  uint32_t width;
  uint32_t height;
  uint32_t bytes_per_pixel;
  uint32_t step;  // 0: packed
};

void PrintTo(const RoundTripCase & c, std::ostream * os) {*os << c.label;}

class EncoderRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Everything published during a run, decoded as one stream by an independent decoder, gives back
// exactly the frames sent (the profiles used are lossless for these frames), and a gray stream is
// one of 8-bit frames twice as wide as the 16-bit images.
TEST_P(EncoderRoundTrip, PublishedStreamDecodesToTheFramesSent)
{
  const RoundTripCase & c = GetParam();
  std::vector<Step> steps;
  const std::string format = c.encoding == "rgb8" ? "h264_rgb" : "h264_gray";
  for (int t = 1; t <= 12; ++t) {
    Image image = MakeImage(c.encoding, c.width, c.height, c.bytes_per_pixel, t, c.step);
    steps.push_back({image, Outcome::kEncoded, format});
  }
  EncoderRun run(Profile(c.profile));
  run.Feed(steps);
  const auto messages = run.Messages();
  CheckMessages(steps, messages, false);

  const bool gray = c.encoding != "rgb8";
  const std::string caps = std::string("width=") +
    std::to_string(gray ? 2 * c.width : c.width) + ", height=" + std::to_string(c.height) +
    ", format=(string)" + (gray ? "GRAY8" : "RGB") + ", framerate=(fraction)10/1";
  EXPECT_NE(run.program().Stdout().find(caps), std::string::npos) << run.program().Transcript();

  Bytes stream;
  for (const auto & m : messages) {
    stream.insert(stream.end(), m.data.begin(), m.data.end());
  }
  const size_t row_bytes = static_cast<size_t>(c.width) * c.bytes_per_pixel;
  const auto frames = DecodeIndependently(stream, gray ? "GRAY8" : "RGB", row_bytes, c.height);
  ASSERT_EQ(frames.size(), steps.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_TRUE(frames[i] == Packed(steps[i].image, row_bytes)) << "frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
  Cases, EncoderRoundTrip, testing::Values(
    RoundTripCase{"rgb_lossless", "gst-lossless.yaml", "rgb8", 64, 48, 3, 0},
    RoundTripCase{"rgb_padded_rows", "gst-lossless.yaml", "rgb8", 30, 20, 3, 96},
    RoundTripCase{"mono16_lossless", "gst-lossless.yaml", "mono16", 32, 24, 2, 0},
    RoundTripCase{"depth_default_profile", "gst.yaml", "16UC1", 40, 30, 2, 0},
    RoundTripCase{"depth_720p_default_profile", "gst.yaml", "mono16", 1280, 720, 2, 0},
    RoundTripCase{"depth_odd_height_default_profile", "gst.yaml", "16UC1", 40, 31, 2, 0},
    RoundTripCase{"rgb_odd_width_lossless", "gst-lossless.yaml", "rgb8", 41, 30, 3, 0}),
  [](const testing::TestParamInfo<RoundTripCase> & info) {return std::string(info.param.label);});

// ---------------------------------------------------------------------------------------------

// A pipeline that swallows every frame: each pushed image ends in the timeout log with 0, on
// both paths, and publishes nothing.
TEST(EncoderTimeout, NothingDeliveredLogsAndPublishesNothing)
{
  const std::string swallow =
    "appsrc name=input format=time caps=\"%s\" ! identity drop-probability=1.0 ! "
    "appsink name=output";
  const std::string config = "encoder_rgb_pipeline: '" + swallow + "'\n" +
    "encoder_gray_pipeline: '" + swallow + "'\ndecoder_pipeline: 'x'\n";
  for (const std::string encoding : {"rgb8", "mono16"}) {
    SCOPED_TRACE(encoding);
    std::vector<Step> steps;
    for (int t = 1; t <= 3; ++t) {
      steps.push_back({Other(encoding, t), Outcome::kDropped, ""});
    }
    EncoderRun run(EtcConfig::Text(config));
    run.Feed(steps);
    const std::string timeout = "[h264encoder_image_raw]: encode timeout, cv_ready is 0";
    ASSERT_TRUE(
      WaitUntil(
        [&] {
          const std::string err = run.program().Stderr();
          size_t count = 0;
          for (auto at = err.find(timeout); at != std::string::npos;
          at = err.find(timeout, at + 1))
          {
            ++count;
          }
          return count == steps.size();
        }, kLongWait)) << run.program().Transcript();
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
  const std::string config = "encoder_rgb_pipeline: '" + failing + "'\n" +
    "encoder_gray_pipeline: '" + failing + "'\ndecoder_pipeline: 'x'\n";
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
  auto count = [&](const std::string & text) {
      size_t n = 0;
      for (auto at = err.find(text); at != std::string::npos; at = err.find(text, at + 1)) {
        ++n;
      }
      return n;
    };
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
  run.Feed({{Other("yuv422", 1), Outcome::kDropped, ""}, {short_data, Outcome::kDropped, ""},
      {Rgb(3), Outcome::kEncoded, "h264_rgb"}});
  const std::string err = run.program().Stderr();
  for (const std::string text : {
      "[WARN] [", "[h264encoder_image_raw]: image encoding 'yuv422' is not supported (supported: "
      "rgb8, bgr8, mono16, 16UC1); nothing published",
      "[h264encoder_image_raw]: image not encoded (fewer bytes than its size needs): rgb8 32x16 "
      "step 96 needs at least 1536 bytes, received 100"})
  {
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
