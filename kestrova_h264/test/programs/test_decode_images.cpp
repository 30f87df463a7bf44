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

// decode_all_app alone, fed over DDS with H.264 made in this process: how messages become
// images, the comparison with raw_data, and timeouts.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "decoder_run.hpp"
#include "kestrova_h264/format.hpp"
#include "kestrova_h264_msgs/msg/dual_compressed_image.hpp"
#include "program_support.hpp"

namespace kestrova_h264
{
namespace test
{
namespace
{

constexpr char kTimeout[] = "decode timeout, cv_ready is 0";

struct PathCase
{
  const char * name;
  Format format;
  const char * tag;
  int width;  // of the frame that travels
  int height;
  std::uint32_t out_width;
  std::uint32_t out_step;
  const char * encoding;
  const char * equal_text;
};

const PathCase kPathCases[] = {
  {"rgb 1280x720", Format::RGB, "h264_rgb", 1280, 720, 1280, 3840, "rgb8", kRgbEqual},
  {"gray 1280x720", Format::GRAY, "h264_gray", 1280, 720, 640, 1280, "16UC1", kGrayEqual},
};

// Each path turns decoded frames into images of its layout, with the message's header and the
// exact bytes, and reports the equality with raw_data in its own words.
TEST(DecoderImages, EachPathRebuildsItsLayout)
{
  for (const PathCase & c : kPathCases) {
    SCOPED_TRACE(c.name);
    const auto frames = EncodeStream(c.format, c.width, c.height, 3);
    ASSERT_EQ(frames.size(), 3u);
    DecoderRun decoder;
    ASSERT_TRUE(decoder.ready) << decoder.program.Transcript();
    for (int i = 0; i < 3; ++i) {
      auto image = decoder.Send(Message(c.tag, frames[i].h264, i, frames[i].raw), kFrameWait);
      ASSERT_NE(image, nullptr) << "frame " << i << decoder.program.Transcript();
      EXPECT_EQ(image->header.stamp.sec, i);
      EXPECT_EQ(image->header.frame_id, "cam");
      EXPECT_EQ(image->width, c.out_width);
      EXPECT_EQ(image->height, static_cast<std::uint32_t>(c.height));
      EXPECT_EQ(image->step, c.out_step);
      EXPECT_EQ(image->encoding, c.encoding);
      EXPECT_EQ(image->is_bigendian, 0);
      EXPECT_TRUE(image->data == frames[i].raw) << "frame " << i << " differs";
    }
    EXPECT_TRUE(decoder.program.WaitForText(Stream::kStderr, c.equal_text));
    EXPECT_EQ(decoder.Log().find(kNotEqual), std::string::npos);
  }
}

// The first message creates the decoder and is decoded: every frame of a stream comes back.
// A decoder that joins between keyframes skips the frames it cannot decode at once, with one
// "waiting for a keyframe" line and no timeout, and publishes every frame from the next
// keyframe on.
TEST(DecoderImages, FromTheFirstMessageOrTheFirstKeyframe)
{
  const auto frames = EncodeStream(Format::RGB, 320, 240, kKeyframeInterval + 5);
  ASSERT_FALSE(frames.empty());
  for (const int join : {0, 5}) {
    SCOPED_TRACE("joining at frame " + std::to_string(join));
    DecoderRun decoder;
    ASSERT_TRUE(decoder.ready) << decoder.program.Transcript();
    std::vector<int> published;
    for (int i = join; i < static_cast<int>(frames.size()); ++i) {
      const bool expected = join == 0 || i >= kKeyframeInterval;
      auto image =
        decoder.Send(Message("h264_rgb", frames[i].h264, i), expected ? kFrameWait : kNoFrameWait);
      if (image) {
        published.push_back(image->header.stamp.sec);
        EXPECT_TRUE(image->data == frames[image->header.stamp.sec].raw);
      }
    }
    std::vector<int> expected;
    for (int i = join == 0 ? 0 : kKeyframeInterval; i < static_cast<int>(frames.size()); ++i) {
      expected.push_back(i);
    }
    EXPECT_EQ(published, expected);
    const std::string log = decoder.Log();
    EXPECT_EQ(log.find("decode timeout"), std::string::npos) << log;
    const auto waiting = log.find("waiting for a keyframe");
    EXPECT_EQ(waiting != std::string::npos, join != 0) << log;
    if (waiting != std::string::npos) {
      EXPECT_EQ(log.find("waiting for a keyframe", waiting + 1), std::string::npos) << log;
    }
  }
}

// A stream that comes faster than a new pipeline decodes its first frames (here a message
// every 2 ms): the messages that queue up meanwhile are taken off the subscription (its queue
// holds ten) and decoded in order, so every frame comes back, from the first, without a skip
// to the next keyframe.
TEST(DecoderImages, NothingLostWhileThePipelineStarts)
{
  constexpr int kFrames = kKeyframeInterval + 15;
  const auto frames = EncodeStream(Format::RGB, 320, 240, kFrames);
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames));
  DecoderRun decoder;
  ASSERT_TRUE(decoder.ready) << decoder.program.Transcript();
  const std::size_t before = decoder.peer.Count(kDecoderOutput);
  for (int i = 0; i < kFrames; ++i) {
    decoder.peer.Publish(kDecoderInput, Message("h264_rgb", frames[i].h264, i));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(decoder.peer.WaitForMessages(kDecoderOutput, before + kFrames, kLongWait))
    << decoder.peer.Count(kDecoderOutput) - before << " of " << kFrames << " images\n"
    << decoder.program.Transcript();
  const auto images = decoder.peer.Received<Image>(kDecoderOutput);
  std::vector<int> published;
  for (auto it = images.begin() + static_cast<std::ptrdiff_t>(before); it != images.end(); ++it) {
    published.push_back(it->header.stamp.sec);
  }
  std::vector<int> expected(kFrames);
  for (int i = 0; i < kFrames; ++i) {
    expected[i] = i;
  }
  EXPECT_EQ(published, expected);
  EXPECT_EQ(decoder.Log().find("waiting for a keyframe"), std::string::npos) << decoder.Log();
}

// A stream that switches between the two formats rebuilds the decoder, and every image comes
// out in the layout of its own format.
TEST(DecoderImages, FormatSwitchRebuildsTheDecoder)
{
  const auto gray = EncodeStream(Format::GRAY, 64, 16, 3);
  const auto rgb = EncodeStream(Format::RGB, 48, 16, 3);
  ASSERT_FALSE(gray.empty());
  ASSERT_FALSE(rgb.empty());
  DecoderRun decoder;
  ASSERT_TRUE(decoder.ready) << decoder.program.Transcript();
  int stamp = 0;
  for (const auto * stream : {&gray, &rgb, &gray}) {
    const bool is_gray = stream == &gray;
    for (const Frame & frame : *stream) {
      auto image =
        decoder.Send(Message(is_gray ? "h264_gray" : "h264_rgb", frame.h264, ++stamp), kFrameWait);
      ASSERT_NE(image, nullptr) << "image " << stamp << decoder.program.Transcript();
      EXPECT_EQ(image->encoding, is_gray ? "16UC1" : "rgb8");
      EXPECT_EQ(image->width, is_gray ? 32u : 48u);
      EXPECT_EQ(image->data.size(), static_cast<std::size_t>(image->step) * image->height);
      EXPECT_TRUE(image->data == frame.raw) << "image " << stamp;
    }
  }
  EXPECT_NE(
    decoder.Log().find("the stream switched from h264_gray to h264_rgb frames"), std::string::npos)
    << decoder.Log();
}

// A decoder pipeline slow enough that many pictures miss their wait: whatever is published
// carries the picture of the message whose header it has, never a late one of an earlier
// message.
TEST(DecoderImages, LatePictureIsNeverPublishedUnderAnotherHeader)
{
  const auto frames = EncodeStream(Format::RGB, 160, 120, 40);
  ASSERT_FALSE(frames.empty());
  std::string slow = kLosslessConfig;
  const std::string decoder_element = "avdec_h264 name=decoder thread-type=slice !";
  slow.replace(
    slow.find(decoder_element), decoder_element.size(),
    decoder_element + " identity sleep-time=97000 !");
  DecoderRun decoder(EtcConfig::Text(slow));
  ASSERT_TRUE(decoder.ready) << decoder.program.Transcript();
  for (int i = 0; i < static_cast<int>(frames.size()); ++i) {
    decoder.peer.Publish(kDecoderInput, Message("h264_rgb", frames[i].h264, i, frames[i].raw));
    std::this_thread::sleep_for(milliseconds(60));
  }
  std::this_thread::sleep_for(milliseconds(1500));
  const auto images = decoder.peer.Received<Image>(kDecoderOutput);
  int checked = 0;
  for (const Image & image : images) {
    if (image.encoding.empty()) {
      continue;  // the probes' answers
    }
    ++checked;
    EXPECT_TRUE(image.data == frames.at(image.header.stamp.sec).raw)
      << "image " << image.header.stamp.sec << " carries another frame";
  }
  std::printf("[ late     ] %d of %zu frames published on time\n", checked, frames.size());
  EXPECT_GE(checked, 1);
  EXPECT_EQ(decoder.Log().find(kNotEqual), std::string::npos);
}

struct MalformedCase
{
  const char * name;
  Format format;
  int width;
  std::string config;
  const char * warning;
};

// Only an image whose data is step x height bytes leaves the node, whatever the decoder gives:
// a decoder pipeline without an element named "decoder" reports no size, and a gray frame of an
// odd width cannot be 16-bit pixels. Nothing is published, with a warning.
TEST(DecoderImages, ImageThatIsNotStepTimesHeightIsNotPublished)
{
  std::string nameless = kLosslessConfig;
  nameless.erase(nameless.find(" name=decoder"), std::string(" name=decoder").size());
  const MalformedCase cases[] = {
    {"no element named decoder", Format::RGB, 64, nameless,
     "decoded picture not published: 9216 bytes do not make a rgb8 image of 0x0 (step 0); "
     "the decoder pipeline reports no size (no element named \"decoder\"?)"},
    {"odd gray width", Format::GRAY, 1281, kLosslessConfig,
     "decoded picture not published: 61488 bytes do not make a 16UC1 image of 640x48 "
     "(step 1280)"},
  };
  for (const MalformedCase & c : cases) {
    SCOPED_TRACE(c.name);
    const auto frames = EncodeStream(c.format, c.width, 48, 2);
    ASSERT_FALSE(frames.empty());
    DecoderRun decoder(EtcConfig::Text(c.config));
    ASSERT_TRUE(decoder.ready) << decoder.program.Transcript();
    const char * tag = c.format == Format::RGB ? "h264_rgb" : "h264_gray";
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(decoder.Send(Message(tag, frames[i].h264, i), kNoFrameWait), nullptr);
    }
    EXPECT_TRUE(decoder.program.WaitForText(Stream::kStderr, c.warning)) << decoder.Log();
  }
}

// A message of a format the node does not know is not decoded; the node republishes the
// initial image before any decoding and the last image, with its old header, afterwards.
TEST(DecoderImages, UnknownFormatRepublishesTheCurrentImage)
{
  const auto frames = EncodeStream(Format::GRAY, 320, 64, 2);
  ASSERT_EQ(frames.size(), 2u);
  DecoderRun decoder;
  ASSERT_TRUE(decoder.ready) << decoder.program.Transcript();

  for (const char * tag : {"", "h264_RGB"}) {
    SCOPED_TRACE(std::string("before decoding, format '") + tag + "'");
    auto initial = decoder.Send(Message(tag, frames[0].h264, 50), kFrameWait);
    ASSERT_NE(initial, nullptr);
    EXPECT_EQ(*initial, Image());
  }
  auto last = decoder.Send(Message("h264_gray", frames[0].h264, 1), kFrameWait);
  ASSERT_NE(last, nullptr);
  for (const char * tag : {"", "jpeg", "H264_GRAY"}) {
    SCOPED_TRACE(std::string("after decoding, format '") + tag + "'");
    auto again = decoder.Send(Message(tag, frames[1].h264, 70), kFrameWait);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(*again, *last);
  }
}

struct RawCase
{
  const char * name;
  int change;         // 0: identical raw_data, -1: one byte shorter, 1: one byte changed,
  bool empty;         // raw_data empty
  const char * text;  // comparison text expected, or null for none
};

const RawCase kRawCases[] = {
  {"empty", 0, true, nullptr},
  {"one byte shorter", -1, false, kNotEqual},
  {"one byte longer", 2, false, kNotEqual},
  {"one byte changed", 1, false, kNotEqual},
  {"identical", 0, false, kRgbEqual},
};

// raw_data is compared with the decoded frame only when present, by length and by bytes.
TEST(DecoderImages, RawDataComparison)
{
  const auto frames = EncodeStream(Format::RGB, 320, 240, 1 + std::size(kRawCases));
  ASSERT_FALSE(frames.empty());
  DecoderRun decoder;
  ASSERT_TRUE(decoder.ready) << decoder.program.Transcript();
  decoder.Send(Message("h264_rgb", {}, 0), kNoFrameWait);
  ASSERT_NE(decoder.Send(Message("h264_rgb", frames[0].h264, 0), kFrameWait), nullptr);
  int index = 1;
  for (const RawCase & c : kRawCases) {
    SCOPED_TRACE(c.name);
    Bytes raw = frames[index].raw;
    if (c.empty) {
      raw.clear();
    } else if (c.change == -1) {
      raw.pop_back();
    } else if (c.change == 2) {
      raw.push_back(0);
    } else if (c.change == 1) {
      raw[raw.size() / 2] ^= 0x01;
    }
    const std::string before = decoder.Log();
    auto image = decoder.Send(Message("h264_rgb", frames[index].h264, index, raw), kFrameWait);
    ASSERT_NE(image, nullptr);
    ++index;
    // The comparison is logged before the image is published, so it is in the log by now.
    const std::string added = decoder.Log().substr(before.size());
    for (const char * text : {kNotEqual, kRgbEqual}) {
      EXPECT_EQ(added.find(text) != std::string::npos, c.text == text) << text << "\n" << added;
    }
  }
}

// Once decoding runs, a message that gives no frame (an access unit delimiter alone) ends
// each path's wait with the timeout text and no image.
TEST(DecoderImages, TimeoutIsLoggedAndNothingPublished)
{
  for (const Format format : {Format::RGB, Format::GRAY}) {
    const char * tag = format == Format::RGB ? "h264_rgb" : "h264_gray";
    SCOPED_TRACE(tag);
    const auto frames = EncodeStream(format, 64, 48, 1);
    ASSERT_FALSE(frames.empty());
    DecoderRun decoder;
    ASSERT_TRUE(decoder.ready) << decoder.program.Transcript();
    ASSERT_NE(decoder.Send(Message(tag, frames[0].h264, 0), kFrameWait), nullptr);
    EXPECT_EQ(decoder.Send(Message(tag, {0, 0, 0, 1, 0x09, 0xf0}, 1), kNoFrameWait), nullptr);
    EXPECT_TRUE(decoder.program.WaitForText(Stream::kStderr, kTimeout)) << decoder.Log();
  }
}

}  // namespace
}  // namespace test
}  // namespace kestrova_h264

int main(int argc, char ** argv)
{
  return kestrova_h264::test::ProcessTestMain(argc, argv);
}
