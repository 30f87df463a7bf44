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

// Coders warmed up before their first frame: the decoder's own grey stream decodes at every
// size it is made for, and nothing of a warm-up reaches the real stream (the encoder starts it
// with a keyframe, the decoder still waits for one, and the round trip stays exact).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "coder_support.hpp"
#include "frames.hpp"
#include "kestrova_h264/coder.hpp"
#include "uniform_stream.hpp"

namespace kestrova_h264
{
namespace test
{
namespace
{

TEST(CoderWarmUp, UniformStreamOnlyForSizesOf420)
{
  struct Case
  {
    int width;
    int height;
    int frames;
    std::size_t units;
  };
  const Case cases[] = {
    {64, 48, 3, 3}, {2, 2, 1, 1},  {16384, 16, 2, 2}, {63, 48, 3, 0}, {64, 47, 3, 0},
    {0, 48, 3, 0},  {64, 0, 3, 0}, {16386, 16, 3, 0}, {64, 48, 0, 0},
  };
  for (const Case & c : cases) {
    EXPECT_EQ(detail::UniformPictureStream(c.width, c.height, c.frames).size(), c.units)
      << c.width << "x" << c.height << ", " << c.frames << " frame(s)";
  }
}

// Every size decodes into one flat grey picture of exactly that size (cropped where it is not
// a whole number of macroblocks), and the decoder still needs a keyframe afterwards.
TEST(CoderWarmUp, DecoderGivesAFlatPictureOfTheSize)
{
  InstallProfile("gst.yaml");
  const std::pair<int, int> sizes[] = {{64, 48}, {642, 362}, {1280, 720}, {1920, 1080}, {2, 2}};
  for (const auto & [width, height] : sizes) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    Handoff h;
    VideoDecoder decoder(&h.data, Format::RGB, &h.cv, &h.mutex, &h.cv_ready);
    ASSERT_TRUE(decoder.WarmUp(width, height, 3, kDeadline));
    EXPECT_EQ(decoder.GetWidth(), width);
    EXPECT_EQ(decoder.GetHeight(), height);
    EXPECT_EQ(h.Ready(), 0);
    const Bytes picture = h.Data();
    ASSERT_EQ(picture.size(), static_cast<std::size_t>(width) * height * 3);
    // Y, Cb and Cr 128 are one grey, whatever the conversion's range.
    EXPECT_GE(picture[0], 120);
    EXPECT_LE(picture[0], 136);
    EXPECT_EQ(std::count(picture.begin(), picture.end(), picture[0]), picture.size());
    EXPECT_TRUE(decoder.NeedsKeyFrame());
    EXPECT_EQ(decoder.LateSamples(), 0u);
  }
}

TEST(CoderWarmUp, DecoderRefusesWhatItCannotWarmUpWith)
{
  InstallProfile("gst.yaml");
  Handoff h;
  VideoDecoder decoder(&h.data, Format::RGB, &h.cv, &h.mutex, &h.cv_ready);
  EXPECT_FALSE(decoder.WarmUp(641, 480, 3, kDeadline));
  EXPECT_EQ(decoder.GetWidth(), 0) << "something was pushed";

  // A pipeline told to expect length-prefixed frames would misread a byte stream.
  WriteConfig(
    "decoder_pipeline: >-\n"
    "  appsrc name=input format=time caps=\"video/x-h264,stream-format=avc,alignment=au\" !\n"
    "  h264parse ! avdec_h264 name=decoder ! videoconvert ! appsink name=output caps=\"%s\"\n");
  Handoff avc;
  VideoDecoder avc_decoder(&avc.data, Format::RGB, &avc.cv, &avc.mutex, &avc.cv_ready);
  EXPECT_FALSE(avc_decoder.WarmUp(64, 48, 3, kDeadline));
  EXPECT_EQ(avc_decoder.GetWidth(), 0) << "something was pushed";
  EXPECT_FALSE(avc_decoder.Failed());
}

// A warmed-up encoder's first real frame is a keyframe with its parameter sets, and a
// warmed-up decoder takes the stream from it as a fresh one would: a frame before it is
// refused, and the 16-bit depth path stays bit-exact.
TEST(CoderWarmUp, RoundTripStartsAtTheFirstRealKeyframe)
{
  InstallProfile("gst.yaml");
  constexpr int kWidth = 128;  // a 64x48 depth image
  constexpr int kHeight = 48;
  Handoff encoded;
  VideoEncoder encoder(
    kWidth, kHeight, 30, Format::GRAY, &encoded.data, &encoded.cv, &encoded.mutex,
    &encoded.cv_ready);
  ASSERT_TRUE(encoder.WarmUp(3, kDeadline));
  EXPECT_EQ(encoded.Ready(), 0);

  std::vector<Bytes> frames;
  std::vector<Bytes> stream;
  for (int i = 0; i < 4; ++i) {
    frames.push_back(NoiseFrame(static_cast<std::size_t>(kWidth) * kHeight, i + 1));
    encoded.Reset();
    encoder.PushFrame(frames.back().data(), static_cast<std::uint32_t>(frames.back().size()));
    ASSERT_TRUE(WaitLikeANode(encoded, encoder, kDeadline)) << "frame " << i;
    stream.push_back(encoded.Data());
  }
  EXPECT_TRUE(HasKeyFrame(stream[0].data(), stream[0].size()));
  EXPECT_FALSE(HasKeyFrame(stream[1].data(), stream[1].size()));

  Handoff decoded;
  VideoDecoder decoder(&decoded.data, Format::GRAY, &decoded.cv, &decoded.mutex, &decoded.cv_ready);
  ASSERT_TRUE(decoder.WarmUp(kWidth, kHeight, 3, kDeadline));
  EXPECT_FALSE(decoder.CanDecode(stream[1].data(), stream[1].size()))
    << "a frame that refers to a picture the decoder never saw";
  for (std::size_t i = 0; i < stream.size(); ++i) {
    ASSERT_TRUE(decoder.CanDecode(stream[i].data(), stream[i].size())) << "frame " << i;
    decoded.Reset();
    decoder.PushFrame(stream[i].data(), static_cast<std::uint32_t>(stream[i].size()));
    ASSERT_TRUE(WaitLikeANode(decoded, decoder, kDeadline)) << "frame " << i;
    EXPECT_TRUE(decoded.Data() == frames[i]) << "frame " << i << " is not bit-exact";
  }
  EXPECT_EQ(decoder.LateSamples(), 0u);
}

// A real keyframe that comes without parameter sets must not be decoded with the warm-up's:
// they have ids of their own, so such a frame gives no picture rather than a wrong one.
TEST(CoderWarmUp, WarmUpParameterSetsServeNoRealFrame)
{
  InstallProfile("gst.yaml");
  Handoff encoded;
  VideoEncoder encoder(
    64, 48, 30, Format::RGB, &encoded.data, &encoded.cv, &encoded.mutex, &encoded.cv_ready);
  const Bytes frame = CameraFrame(64, 48, 3, 0);
  encoder.PushFrame(frame.data(), static_cast<std::uint32_t>(frame.size()));
  ASSERT_TRUE(WaitLikeANode(encoded, encoder, kDeadline));
  // The keyframe's slices alone: everything from its first IDR slice NAL unit on.
  const Bytes keyframe = encoded.Data();
  std::size_t slice = 0;
  for (std::size_t i = 0; i + 4 < keyframe.size(); ++i) {
    if (
      keyframe[i] == 0 && keyframe[i + 1] == 0 && keyframe[i + 2] == 1 &&
      (keyframe[i + 3] & 0x1F) == 5) {
      slice = i;
      break;
    }
  }
  ASSERT_GT(slice, 0u);
  const Bytes bare(keyframe.begin() + static_cast<std::ptrdiff_t>(slice), keyframe.end());

  Handoff decoded;
  VideoDecoder decoder(&decoded.data, Format::RGB, &decoded.cv, &decoded.mutex, &decoded.cv_ready);
  ASSERT_TRUE(decoder.WarmUp(64, 48, 3, kDeadline));
  decoded.Reset();
  decoder.PushFrame(bare.data(), static_cast<std::uint32_t>(bare.size()));
  EXPECT_FALSE(WaitLikeANode(decoded, decoder, std::chrono::milliseconds(500)))
    << "a keyframe without its parameter sets gave a picture";
}

}  // namespace
}  // namespace test
}  // namespace kestrova_h264
