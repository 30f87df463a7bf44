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

// The link benchmark's pictures: the receiving host must regenerate exactly what the camera
// sent from the index alone, read that index back after lossy coding at a low bitrate, and
// measure PSNR without the tag.

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "gst_helpers.hpp"
#include "link_scene.hpp"

namespace kestrova_h264_tools
{
namespace
{

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 180;

TEST(LinkScene, SameIndexAndSeedGiveTheSameFrameInEveryInstance)
{
  const LinkScene first(kWidth, kHeight);
  const LinkScene second(kWidth, kHeight);
  const LinkScene other_seed(kWidth, kHeight, LinkScene::kDefaultSeed + 1);
  std::vector<uint8_t> a;
  std::vector<uint8_t> b;
  std::vector<uint8_t> previous;
  for (uint64_t index : {0u, 1u, 2u, 299u, 5000u}) {
    SCOPED_TRACE(index);
    first.Render(index, a);
    second.Render(index, b);
    ASSERT_EQ(a.size(), kWidth * kHeight * 3u);
    EXPECT_EQ(a, b);
    // Rendering again gives the same frame: no state carried from frame to frame.
    first.Render(index, b);
    EXPECT_EQ(a, b);
    other_seed.Render(index, b);
    EXPECT_NE(a, b);
    EXPECT_NE(a, previous);
    previous = a;
  }
}

// Content, not a flat pattern: neighbouring frames differ in most of the picture (the camera
// moves), and the picture has many levels.
TEST(LinkScene, FramesMoveAndCarryDetail)
{
  const LinkScene scene(kWidth, kHeight);
  std::vector<uint8_t> a;
  std::vector<uint8_t> b;
  scene.Render(100, a);
  scene.Render(101, b);
  size_t changed = 0;
  std::vector<bool> levels(256);
  for (size_t i = 0; i < a.size(); ++i) {
    changed += a[i] != b[i];
    levels[a[i]] = true;
  }
  EXPECT_GT(changed, a.size() / 2);
  EXPECT_GT(std::count(levels.begin(), levels.end(), true), 150);
}

TEST(LinkScene, RefusesFramesThatCannotCarryTheTag)
{
  struct Case
  {
    uint32_t width;
    uint32_t height;
    double detail;
  };
  for (const Case c :
       {Case{143, 64, 1.0}, Case{144, 62, 1.0}, Case{321, 180, 1.0}, Case{320, 181, 1.0},
        Case{320, 180, -0.5}, Case{320, 180, 4.5}, Case{320, 180, std::nan("")}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_THROW(LinkScene(c.width, c.height, 1, c.detail), std::invalid_argument);
  }
  EXPECT_NO_THROW(LinkScene(144, 64));
}

TEST(FrameTag, ReadsBackWhatWasDrawnModuloItsRange)
{
  std::vector<uint8_t> picture;
  const LinkScene scene(kWidth, kHeight);
  for (uint64_t index :
       {uint64_t{0}, uint64_t{1}, uint64_t{0xABCDEF}, FrameTag::kIndexModulo - 1,
        FrameTag::kIndexModulo + 5}) {
    SCOPED_TRACE(index);
    scene.Render(index, picture);
    EXPECT_EQ(
      FrameTag::Read(picture.data(), kWidth, kHeight, kWidth * 3), index % FrameTag::kIndexModulo);
  }
  // Padded rows: the stride is honoured.
  const uint32_t step = kWidth * 3 + 12;
  std::vector<uint8_t> padded(step * kHeight, 7);
  FrameTag::Draw(4242, padded.data(), step);
  EXPECT_EQ(FrameTag::Read(padded.data(), kWidth, kHeight, step), 4242u);
}

TEST(FrameTag, RefusesWhatItCannotTrust)
{
  std::vector<uint8_t> picture(kWidth * kHeight * 3, 128);
  EXPECT_EQ(FrameTag::Read(picture.data(), kWidth, kHeight, kWidth * 3), std::nullopt)
    << "a flat picture has no contrast";
  FrameTag::Draw(123456, picture.data(), kWidth * 3);
  // One index bit (the block after the two references) inverted: the CRC no longer matches.
  const uint32_t block = FrameTag::kBlock;
  const uint8_t inverted = picture[(block / 2 * kWidth + 2 * block) * 3] > 128 ? 20 : 235;
  for (uint32_t y = 0; y < block; ++y) {
    std::fill_n(&picture[(y * kWidth + 2 * block) * 3], block * 3, inverted);
  }
  EXPECT_EQ(FrameTag::Read(picture.data(), kWidth, kHeight, kWidth * 3), std::nullopt);
  EXPECT_EQ(FrameTag::Read(picture.data(), 100, kHeight, kWidth * 3), std::nullopt)
    << "narrower than the tag";
  EXPECT_EQ(FrameTag::Read(picture.data(), kWidth, 40, kWidth * 3), std::nullopt)
    << "lower than the tag";
}

// The tag survives x264 at a rate well under what the benchmark's slowest link gives a frame
// of this size, and the frames' PSNR outside it is that of a coarse but recognisable picture.
TEST(FrameTag, SurvivesLowBitrateH264)
{
  InitGstreamer();
  constexpr uint32_t kW = 640;
  constexpr uint32_t kH = 360;
  constexpr int kFrames = 45;
  Pipeline pipeline(
    "appsrc name=input format=time caps=video/x-raw,format=RGB,width=640,height=360,"
    "framerate=30/1 ! videoconvert ! video/x-raw,format=I420 ! "
    "x264enc tune=zerolatency speed-preset=ultrafast pass=cbr bitrate=150 vbv-buf-capacity=200 "
    "key-int-max=30 bframes=0 rc-lookahead=0 ! avdec_h264 ! videoconvert ! "
    "video/x-raw,format=RGB ! appsink name=output sync=false");
  const ElementPtr input = pipeline.Element("input");
  const ElementPtr output = pipeline.Element("output");
  pipeline.Play(std::chrono::milliseconds(0));
  const LinkScene scene(kW, kH);
  std::vector<uint8_t> frame;
  for (int i = 0; i < kFrames; ++i) {
    scene.Render(1000 + i, frame);
    GstBuffer * buffer = gst_buffer_new_allocate(nullptr, frame.size(), nullptr);
    gst_buffer_fill(buffer, 0, frame.data(), frame.size());
    GST_BUFFER_PTS(buffer) = i * GST_SECOND / 30;
    GST_BUFFER_DURATION(buffer) = GST_SECOND / 30;
    ASSERT_EQ(gst_app_src_push_buffer(GST_APP_SRC(input.get()), buffer), GST_FLOW_OK);
  }
  gst_app_src_end_of_stream(GST_APP_SRC(input.get()));

  int decoded = 0;
  double worst_psnr = std::numeric_limits<double>::infinity();
  while (GstSample * raw =
           gst_app_sink_try_pull_sample(GST_APP_SINK(output.get()), 10 * GST_SECOND)) {
    SamplePtr sample(raw);
    GstMapInfo map;
    GstBuffer * buffer = gst_sample_get_buffer(sample.get());
    ASSERT_TRUE(gst_buffer_map(buffer, &map, GST_MAP_READ));
    const auto index = FrameTag::Read(map.data, kW, kH, kW * 3);
    EXPECT_EQ(index, std::optional<uint64_t>(1000 + decoded)) << "frame " << decoded;
    scene.Render(1000 + decoded, frame);
    const auto psnr =
      PsnrRgbOutside(frame.data(), kW * 3, map.data, kW * 3, kW, kH, FrameTag::Area());
    gst_buffer_unmap(buffer, &map);
    ASSERT_TRUE(psnr);
    worst_psnr = std::min(worst_psnr, *psnr);
    ++decoded;
  }
  EXPECT_EQ(decoded, kFrames);
  EXPECT_GT(worst_psnr, 18.0);
  EXPECT_LT(worst_psnr, 40.0) << "150 kbit/s cannot keep this content near-lossless";
}

TEST(PsnrRgbOutside, KnownDifferencesInsideAndOutsideTheExcludedArea)
{
  constexpr uint32_t w = 8;
  constexpr uint32_t h = 4;
  const PixelRect left_half{0, 0, 4, 4};
  const PixelRect nothing{0, 0, 0, 0};
  std::vector<uint8_t> original(w * h * 3, 100);
  struct Case
  {
    const char * what;
    int delta_left;   // added to every sample of the left half
    int delta_right;  // and of the right half
    PixelRect excluded;
    std::optional<double> expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double one = 10.0 * std::log10(255.0 * 255.0);  // MSE 1: 48.13 dB
  const Case cases[] = {
    {"identical", 0, 0, nothing, inf},
    {"every sample off by one", 1, -1, nothing, one},
    {"off by two in half the picture: MSE 2", 2, 0, nothing, one - 10.0 * std::log10(2.0)},
    {"differences only where excluded", 50, 0, left_half, inf},
    {"differences outside the excluded area", 50, 1, left_half, one},
    {"everything excluded", 3, 3, PixelRect{0, 0, w, h}, std::nullopt},
  };
  for (const Case & c : cases) {
    SCOPED_TRACE(c.what);
    // The decoded picture has padded rows, which must not count.
    const uint32_t step = w * 3 + 5;
    std::vector<uint8_t> decoded(step * h, 0);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w * 3; ++x) {
        decoded[y * step + x] = static_cast<uint8_t>(100 + (x < 12 ? c.delta_left : c.delta_right));
      }
    }
    const auto psnr =
      PsnrRgbOutside(original.data(), w * 3, decoded.data(), step, w, h, c.excluded);
    ASSERT_EQ(psnr.has_value(), c.expected.has_value());
    if (psnr && std::isinf(*c.expected)) {
      EXPECT_TRUE(std::isinf(*psnr));
    } else if (psnr) {
      EXPECT_NEAR(*psnr, *c.expected, 1e-9);
    }
  }
}

}  // namespace
}  // namespace kestrova_h264_tools
