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

// Keyframes and reference chains on real streams: the encoder gives a keyframe when asked, frames
// are judged as GStreamer judges them, and the decoder takes its framing from its caps and
// skips what it cannot decode after a lost or refused frame.

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "coder_support.hpp"
#include "frames.hpp"
#include "h264_writer.hpp"
#include "kestrova_h264/coder.hpp"
#include "kestrova_h264/gst_ptr.hpp"

namespace kestrova_h264
{
namespace test
{
namespace
{

using std::chrono::milliseconds;

// The shipped encoder's first frame is a keyframe, the next ones are not, and a requested
// keyframe comes with the next frame.
TEST(CoderKeyFrames, EncoderGivesOneWhenAsked)
{
  test::InstallProfile("gst.yaml");
  Handoff h;
  VideoEncoder encoder(64, 48, 30, Format::RGB, &h.data, &h.cv, &h.mutex, &h.cv_ready);
  std::vector<bool> keys;
  for (int i = 0; i < 6; ++i) {
    if (i == 4) {
      encoder.RequestKeyFrame();
    }
    const Bytes frame = test::CameraFrame(64, 48, 3, i);
    h.Reset();
    encoder.PushFrame(frame.data(), static_cast<std::uint32_t>(frame.size()));
    ASSERT_TRUE(WaitLikeANode(h, encoder, kDeadline)) << "frame " << i;
    const Bytes au = h.Data();
    keys.push_back(HasKeyFrame(au.data(), au.size()));
  }
  EXPECT_EQ(keys, (std::vector<bool>{true, false, false, false, true, false}));
}

// One x264 stream as h264parse hands it on: each frame, whether GStreamer judges it a keyframe
// (no DELTA_UNIT flag), and the caps it declares.
struct ParsedStream
{
  std::string stream_format;
  Bytes codec_data;
  std::vector<Bytes> frames;
  std::vector<bool> keys;
};

// 60 frames of a sweeping ball at 160x120: many of its P frames are 256 to 511 bytes long, so
// in AVC framing their first length begins 00 00 01.
ParsedStream ParseWithGStreamer(const std::string & stream_format, bool delimiters)
{
  gst_init(nullptr, nullptr);
  const std::string description =
    "videotestsrc num-buffers=60 pattern=ball motion=sweep animation-mode=frames ! "
    "video/x-raw,format=I420,width=160,height=120,framerate=30/1 ! "
    "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=20 pass=qual quantizer=20 "
    "aud=" +
    std::string(delimiters ? "true" : "false") +
    " ! "
    "video/x-h264,alignment=au,stream-format=" +
    stream_format +
    " ! h264parse ! "
    "video/x-h264,alignment=au,stream-format=" +
    stream_format +
    " ! "
    "appsink name=out sync=false";
  ParsedStream stream;
  stream.stream_format = stream_format;
  const ElementPtr pipeline = SinkElement(gst_parse_launch(description.c_str(), nullptr));
  if (!pipeline) {
    ADD_FAILURE() << "cannot build " << description;
    return stream;
  }
  const ElementPtr sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "out"));
  gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
  while (const SamplePtr sample{gst_app_sink_pull_sample(GST_APP_SINK(sink.get()))}) {
    // The buffer, caps and codec data belong to the sample.
    GstBuffer * buffer = gst_sample_get_buffer(sample.get());
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      stream.frames.emplace_back(map.data, map.data + map.size);
      stream.keys.push_back(!GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT));
      gst_buffer_unmap(buffer, &map);
    }
    const GstStructure * structure = gst_caps_get_structure(gst_sample_get_caps(sample.get()), 0);
    const GValue * codec_data = gst_structure_get_value(structure, "codec_data");
    if (
      codec_data != nullptr && stream.codec_data.empty() &&
      gst_buffer_map(gst_value_get_buffer(codec_data), &map, GST_MAP_READ)) {
      stream.codec_data.assign(map.data, map.data + map.size);
      gst_buffer_unmap(gst_value_get_buffer(codec_data), &map);
    }
  }
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  return stream;
}

// Frames whose first four bytes also read as an Annex B start code.
int LookLikeByteStream(const ParsedStream & stream)
{
  int count = 0;
  for (const Bytes & f : stream.frames) {
    count += f.size() > 4 && f[0] == 0 && f[1] == 0 && (f[2] == 1 || (f[2] == 0 && f[3] == 1));
  }
  return count;
}

struct JudgedCase
{
  const char * stream_format;
  bool delimiters;
  bool declared;  // the framing comes from the caps; otherwise from the first keyframe
};

// Keyframes are judged as GStreamer's parser judges them, in each framing, with and without
// access unit delimiters, and the whole stream continues frame after frame. Before, the framing
// was guessed per frame: an AVC frame whose first length began 00 00 01 was read as a byte
// stream, and some P frames passed for keyframes.
TEST(CoderKeyFrames, JudgedAsGStreamerJudgesThem)
{
  for (const JudgedCase & c :
       {JudgedCase{"avc", false, true}, JudgedCase{"avc", true, true},
        JudgedCase{"byte-stream", false, true}, JudgedCase{"avc", false, false}}) {
    SCOPED_TRACE(
      std::string(c.stream_format) + (c.delimiters ? " with" : " without") +
      " delimiters, framing " + (c.declared ? "from the caps" : "from the first keyframe"));
    const ParsedStream stream = ParseWithGStreamer(c.stream_format, c.delimiters);
    ASSERT_EQ(stream.frames.size(), 60u);
    const int ambiguous = LookLikeByteStream(stream);
    std::printf(
      "[ frames   ] %s%s: %d of %zu begin like a start code\n", c.stream_format,
      c.delimiters ? " with delimiters" : "", ambiguous, stream.frames.size());
    if (std::string(c.stream_format) == "avc" && !c.delimiters) {
      ASSERT_GT(ambiguous, 0) << "the stream no longer shows what it is here for";
    }
    ReferenceChain chain(
      c.declared ?
        FramingFromCaps(stream.stream_format, stream.codec_data.data(), stream.codec_data.size()) :
        Framing{});
    for (size_t i = 0; i < stream.frames.size(); ++i) {
      const Bytes & frame = stream.frames[i];
      EXPECT_EQ(chain.IsKeyFrame(frame.data(), frame.size()), stream.keys[i]) << "frame " << i;
      EXPECT_TRUE(chain.Record(frame.data(), frame.size())) << "frame " << i;
    }
    EXPECT_EQ(
      chain.framing().kind, std::string(c.stream_format) == "avc" ? NalFraming::kLengthPrefixed :
                                                                    NalFraming::kByteStream);
  }
}

// A decoder whose "input" caps declare AVC (with the avcC) reads every frame in that framing:
// all decode, and after a lost frame it skips to the next keyframe.
TEST(CoderKeyFrames, DecoderTakesTheFramingFromItsCaps)
{
  const ParsedStream stream = ParseWithGStreamer("avc", false);
  ASSERT_EQ(stream.frames.size(), 60u);
  ASSERT_FALSE(stream.codec_data.empty());
  std::ostringstream caps;
  caps << "video/x-h264,stream-format=avc,alignment=au,codec_data=(buffer)" << std::hex;
  for (const std::uint8_t byte : stream.codec_data) {
    caps << (byte >> 4) << (byte & 15);
  }
  WriteConfig(test::ConfigWithAll(
    "appsrc name=input format=time caps=\"" + caps.str() +
    "\" ! h264parse ! "
    "avdec_h264 name=decoder thread-type=slice ! videoconvert ! appsink name=output "
    "caps=\"%s\""));
  Handoff h;
  VideoDecoder decoder(&h.data, Format::RGB, &h.cv, &h.mutex, &h.cv_ready);
  constexpr size_t kLost = 25;
  size_t next_key = kLost + 1;
  while (next_key < stream.frames.size() && !stream.keys[next_key]) {
    ++next_key;
  }
  ASSERT_LT(next_key, stream.frames.size());
  int decoded = 0;
  for (size_t i = 0; i < stream.frames.size(); ++i) {
    const Bytes & frame = stream.frames[i];
    if (i == kLost) {
      continue;  // lost on the way
    }
    const bool after_loss = i > kLost && i < next_key;
    EXPECT_EQ(decoder.CanDecode(frame.data(), frame.size()), !after_loss) << "frame " << i;
    if (after_loss) {
      continue;
    }
    h.Reset();
    decoder.PushFrame(frame.data(), static_cast<std::uint32_t>(frame.size()));
    ASSERT_TRUE(WaitLikeANode(h, decoder, kDeadline)) << "frame " << i << ": " << decoder.Error();
    ++decoded;
  }
  EXPECT_EQ(decoded, static_cast<int>(stream.frames.size() - (next_key - kLost)));
  EXPECT_EQ(decoder.GetWidth(), 160);
}

// A frame the pipeline could not take leaves a gap in the references: the decoder wants a
// keyframe again. Going on with the frames after the gap gave wrong pictures until the next
// keyframe, published under their frames' headers.
TEST(CoderKeyFrames, DecoderWantsOneAgainAfterARefusedFrame)
{
  WriteConfig(ConfigWithAll(kSlowPipeline));
  Handoff h;
  VideoDecoder decoder(&h.data, Format::GRAY, &h.cv, &h.mutex, &h.cv_ready);
  const Bytes key = Nal({0x65, 0x88, 0x84, 0x21});
  const Bytes delta = Nal({0x41, 0x9a, 0x02, 0x13});
  auto push = [&](const Bytes & frame) {
    decoder.PushFrame(frame.data(), static_cast<std::uint32_t>(frame.size()));
  };
  EXPECT_TRUE(decoder.NeedsKeyFrame());
  push(delta);
  EXPECT_TRUE(decoder.NeedsKeyFrame()) << "a frame before any keyframe completed the references";
  push(key);
  EXPECT_FALSE(decoder.NeedsKeyFrame());
  push(delta);
  EXPECT_FALSE(decoder.NeedsKeyFrame());
  // The slow pipeline takes a frame every 300 ms: pushed without waiting, the queue fills and
  // a push is refused.
  for (int i = 0; i < 8; ++i) {
    push(delta);
  }
  EXPECT_TRUE(decoder.NeedsKeyFrame());
  // A later frame taken by the pipeline does not close the gap; a keyframe does.
  std::this_thread::sleep_for(milliseconds(1500));
  push(delta);
  EXPECT_TRUE(decoder.NeedsKeyFrame());
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (decoder.NeedsKeyFrame() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(300));
    push(key);
  }
  EXPECT_FALSE(decoder.NeedsKeyFrame());
}

struct ChainCase
{
  const char * profile;
  Format format;
  int width;
  int height;
};

// Streams of the shipped encoders: High 4:2:0 (colour), High 4:4:4 Predictive (lossless gray
// and colour), and openh264's Constrained Baseline.
const ChainCase kChainCases[] = {
  {"gst.yaml", Format::RGB, 64, 48},
  {"gst.yaml", Format::GRAY, 64, 48},
  {"gst-lossless.yaml", Format::RGB, 66, 50},
  {"gst-openh264.yaml", Format::RGB, 64, 48},
};

// Twelve encoded frames of a moving picture, the first a keyframe.
std::vector<Bytes> EncodedFrames(const ChainCase & c)
{
  test::InstallProfile(c.profile);
  Handoff encoded;
  VideoEncoder encoder(
    c.width, c.height, 30, c.format, &encoded.data, &encoded.cv, &encoded.mutex, &encoded.cv_ready);
  std::vector<Bytes> frames;
  const int bpp = c.format == Format::RGB ? 3 : 1;
  for (int t = 0; t < 12; ++t) {
    const Bytes frame = test::CameraFrame(c.width, c.height, bpp, t);
    encoded.Reset();
    encoder.PushFrame(frame.data(), static_cast<std::uint32_t>(frame.size()));
    if (!encoded.WaitFor(1, kDeadline)) {
      ADD_FAILURE() << "no output for frame " << t;
      return {};
    }
    frames.push_back(encoded.Data());
  }
  return frames;
}

// A whole stream continues frame after frame; a stream with a reference picture missing does
// not, from the frame after the gap until the next keyframe, and the decoder then skips frames
// (CanDecode) instead of giving wrong pictures.
TEST(CoderKeyFrames, LostReferenceFrameIsNoticed)
{
  for (const ChainCase & c : kChainCases) {
    SCOPED_TRACE(c.profile + std::string(c.format == Format::RGB ? " rgb" : " gray"));
    const std::vector<Bytes> frames = EncodedFrames(c);
    ASSERT_EQ(frames.size(), 12u);
    ASSERT_TRUE(HasKeyFrame(frames[0].data(), frames[0].size()));

    ReferenceChain whole;
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_TRUE(whole.Continues(frames[i].data(), frames[i].size())) << "frame " << i;
      whole.Record(frames[i].data(), frames[i].size());
    }
    ReferenceChain gap;
    for (size_t i = 0; i < 4; ++i) {
      gap.Record(frames[i].data(), frames[i].size());
    }
    EXPECT_FALSE(gap.Continues(frames[5].data(), frames[5].size())) << "frame 4 missing";
    EXPECT_TRUE(gap.Continues(frames[0].data(), frames[0].size())) << "a keyframe restarts";

    Handoff h;
    VideoDecoder decoder(&h.data, c.format, &h.cv, &h.mutex, &h.cv_ready);
    for (size_t i = 0; i < 3; ++i) {
      ASSERT_TRUE(decoder.CanDecode(frames[i].data(), frames[i].size())) << "frame " << i;
      h.Reset();
      decoder.PushFrame(frames[i].data(), static_cast<std::uint32_t>(frames[i].size()));
      ASSERT_TRUE(WaitLikeANode(h, decoder, kDeadline));
    }
    // Frame 3 lost on the way.
    EXPECT_FALSE(decoder.CanDecode(frames[4].data(), frames[4].size()));
    EXPECT_FALSE(decoder.CanDecode(frames[5].data(), frames[5].size()));
    EXPECT_TRUE(decoder.NeedsKeyFrame());
    ASSERT_TRUE(decoder.CanDecode(frames[0].data(), frames[0].size()));
    h.Reset();
    decoder.PushFrame(frames[0].data(), static_cast<std::uint32_t>(frames[0].size()));
    ASSERT_TRUE(WaitLikeANode(h, decoder, kDeadline));
    EXPECT_FALSE(decoder.NeedsKeyFrame());
  }
}

}  // namespace
}  // namespace test
}  // namespace kestrova_h264
