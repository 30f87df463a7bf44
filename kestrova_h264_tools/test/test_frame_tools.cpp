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

// The monitor's image arithmetic: PSNR over the pixels of two frames (not their row padding),
// which frames can be compared, the nearest-rank percentile, and the dashboard's views and JSON.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dashboard_state.hpp"
#include "frame_stats.hpp"
#include "jpeg_writer.hpp"

namespace kestrova_h264_tools
{
namespace
{

struct Frame
{
  std::string encoding;
  uint32_t width;
  uint32_t height;
  uint32_t step;
  std::vector<uint8_t> data;

  FrameView View() const
  {
    return FrameView{data.data(), data.size(), width, height, step, encoding};
  }
};

// Rows of `row_bytes` bytes filled with `value` plus `padding` bytes of `pad_value`.
Frame Make(
  const std::string & encoding, uint32_t width, uint32_t height, uint32_t row_bytes, uint8_t value,
  uint32_t padding = 0, uint8_t pad_value = 0)
{
  Frame f{encoding, width, height, row_bytes + padding, {}};
  for (uint32_t y = 0; y < height; ++y) {
    f.data.insert(f.data.end(), row_bytes, value);
    f.data.insert(f.data.end(), padding, pad_value);
  }
  return f;
}

struct PsnrCase
{
  const char * name;
  Frame original;
  Frame decoded;
  std::optional<double> expected;  // nullopt: not comparable; +inf: identical
};

const double kInf = INFINITY;

const PsnrCase kPsnrCases[] = {
  {"identical rgb8", Make("rgb8", 5, 3, 15, 100), Make("rgb8", 5, 3, 15, 100), kInf},
  // Every sample off by 4: MSE 16.
  {"rgb8 off by 4", Make("rgb8", 5, 3, 15, 100), Make("rgb8", 5, 3, 15, 104),
   10 * std::log10(255.0 * 255.0 / 16.0)},
  {"padding is not compared", Make("mono8", 5, 3, 5, 7, 3, 0), Make("mono8", 5, 3, 5, 7, 1, 99),
   kInf},
  // 16-bit samples: 0x0101 against 0x0201 differ by 256, against a 65535 peak.
  {"16-bit depth, mono16 against 16UC1", Make("mono16", 4, 2, 8, 1),
   [] {
     Frame f = Make("16UC1", 4, 2, 8, 1);
     for (size_t i = 1; i < f.data.size(); i += 2) {
       f.data[i] = 2;
     }
     return f;
   }(),
   10 * std::log10(65535.0 * 65535.0 / (256.0 * 256.0))},
  {"different sizes", Make("rgb8", 5, 3, 15, 1), Make("rgb8", 5, 4, 15, 1), std::nullopt},
  {"rgb8 against bgr8", Make("rgb8", 5, 3, 15, 1), Make("bgr8", 5, 3, 15, 1), std::nullopt},
  {"unknown encoding", Make("yuv422", 4, 2, 8, 1), Make("yuv422", 4, 2, 8, 1), std::nullopt},
  {"data shorter than its rows", Make("mono8", 5, 3, 5, 1), Frame{"mono8", 5, 3, 5, {1, 2, 3}},
   std::nullopt},
};

TEST(FrameStats, Psnr)
{
  for (const PsnrCase & c : kPsnrCases) {
    SCOPED_TRACE(c.name);
    const auto psnr = Psnr(c.original.View(), c.decoded.View());
    ASSERT_EQ(psnr.has_value(), c.expected.has_value());
    if (psnr) {
      EXPECT_DOUBLE_EQ(*psnr, *c.expected);
    }
  }
}

TEST(FrameStats, Percentile)
{
  const std::vector<double> values = {5, 1, 4, 2, 3, 10, 9, 8, 7, 6};
  EXPECT_EQ(Percentile(values, 50), 5);
  EXPECT_EQ(Percentile(values, 99), 10);
  EXPECT_EQ(Percentile(values, 0), 1);
  EXPECT_EQ(Percentile({}, 50), 0);
}

// The picture is three frames wide; BGR frames are shown in true colour.
TEST(FrameStats, ComparisonPictureOfBgr)
{
  Frame original{"bgr8", 1, 1, 3, {10, 20, 30}};
  Frame decoded{"bgr8", 1, 1, 3, {12, 20, 30}};
  uint32_t width = 0;
  uint32_t height = 0;
  const auto rgb = ComparisonPicture(original.View(), decoded.View(), 8.0, &width, &height);
  EXPECT_EQ(width, 3u);
  EXPECT_EQ(height, 1u);
  EXPECT_EQ(rgb, (std::vector<uint8_t>{30, 20, 10, 30, 20, 12, 0, 0, 16}));
}

// 16-bit little-endian depth samples, one row after another.
Frame Depth(uint32_t width, uint32_t height, const std::vector<uint16_t> & mm)
{
  Frame f{"16UC1", width, height, width * 2, {}};
  for (uint16_t v : mm) {
    f.data.push_back(static_cast<uint8_t>(v & 0xff));
    f.data.push_back(static_cast<uint8_t>(v >> 8));
  }
  return f;
}

// Depth goes through the colour map from the nearest measured value to the farthest, with no
// measurement (0) black; differences are in millimetres times the amplification.
TEST(DashboardViews, DepthColourMapAndDifference)
{
  const Frame original = Depth(4, 1, {0, 1000, 3000, 5000});
  const Frame decoded = Depth(4, 1, {0, 1000, 3004, 5000});
  const auto views = RenderDashboardViews(original.View(), decoded.View(), 8.0, 640);
  ASSERT_TRUE(views);
  EXPECT_TRUE(views->depth);
  EXPECT_EQ(views->depth_near, 1000u);
  EXPECT_EQ(views->depth_far, 5000u);
  const auto & map = DepthColourMap();
  const auto & o = views->original.rgb;
  EXPECT_EQ(std::vector<uint8_t>(o.begin(), o.begin() + 3), std::vector<uint8_t>({0, 0, 0}));
  EXPECT_EQ(
    std::vector<uint8_t>(o.begin() + 3, o.begin() + 6),
    std::vector<uint8_t>({map.front().r, map.front().g, map.front().b}));
  EXPECT_EQ(
    std::vector<uint8_t>(o.begin() + 9, o.begin() + 12),
    std::vector<uint8_t>({map.back().r, map.back().g, map.back().b}));
  // 4 mm off, times 8: 32 in every channel of that pixel; nothing elsewhere.
  const std::vector<uint8_t> expected = {0, 0, 0, 0, 0, 0, 32, 32, 32, 0, 0, 0};
  EXPECT_EQ(views->difference.rgb, expected);
}

// Wide frames are reduced by a whole factor: pictures averaged, differences by their largest
// value, so that a single wrong pixel still shows.
TEST(DashboardViews, ReductionKeepsDifferences)
{
  Frame original = Make("mono8", 1300, 4, 1300, 100);
  Frame decoded = original;
  decoded.data[1300 + 5] = 110;  // row 1, column 5: in the block of view pixel 1
  const auto views = RenderDashboardViews(original.View(), decoded.View(), 8.0, 640);
  ASSERT_TRUE(views);
  EXPECT_EQ(views->reduction, 3u);
  EXPECT_EQ(views->difference.width, 433u);
  EXPECT_EQ(views->difference.height, 1u);
  EXPECT_EQ(views->difference.rgb[3 * 1], 80);  // |110 - 100| x 8
  EXPECT_EQ(views->difference.rgb[0], 0);
  EXPECT_EQ(views->decoded.rgb[3 * 1], 101);  // (8 x 100 + 110) / 9, rounded
  // And the pictures are valid JPEGs.
  const auto jpeg = EncodeJpeg(views->decoded, 85);
  ASSERT_GT(jpeg.size(), 4u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
}

// What the encoder says of its link goes after the ratio, only as far as it says it.
TEST(DashboardState, LinkText)
{
  struct Case
  {
    std::optional<double> target, link;
    const char * text;
  };
  const Case cases[] = {
    {std::nullopt, std::nullopt, ""},
    {std::nullopt, 2.1, " (link 2.10 Mbit/s)"},
    {1.8, 2.1, " (target 1.80, link 2.10 Mbit/s)"},
    {1.8, std::nullopt, " (target 1.80 Mbit/s)"},
  };
  for (const Case & c : cases) {
    StatusFigures f;
    f.target_mbits = c.target;
    f.link_mbits = c.link;
    EXPECT_EQ(LinkText(f), c.text);
    EXPECT_NE(
      FormatStatusLine(f).find(std::string("ratio -") + c.text + "  out"), std::string::npos)
      << FormatStatusLine(f);
  }
}

// Text from messages goes into the page's JSON escaped; missing figures are null; the charts'
// lost column is per period.
TEST(DashboardState, Json)
{
  EXPECT_EQ(JsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\u000a\\u0001\"");
  DashboardState state(2, 8.0, 640);
  StatusFigures f;
  f.time_s = 1;
  f.lost = 3;
  state.SetStatus(f, "s1");
  f.time_s = 2;
  f.lost = 5;
  f.latency_p50_ms = 10.5;
  f.latency_p99_ms = 20.0;
  state.SetStatus(f, "s2");
  f.time_s = 3;
  f.lost = 5;
  state.SetStatus(f, "s\"3");
  // Two periods kept; the second's lost is 5 - 5.
  EXPECT_EQ(
    state.HistoryJson(),
    "{\"columns\":[\"time_s\",\"in_rate\",\"out_rate\",\"lost\",\"latency_p50_ms\","
    "\"latency_p99_ms\",\"psnr_db\",\"mbits\",\"target_mbits\",\"link_mbits\"],\"rows\":["
    "[2,0,0,0,10.5,20,null,0,null,null],[3,0,0,0,10.5,20,null,0,null,null]]}");
  const std::string figures = state.FiguresJson();
  EXPECT_NE(figures.find("\"summary\":\"s\\\"3\""), std::string::npos) << figures;
  EXPECT_NE(figures.find("\"picture\":null"), std::string::npos) << figures;
  EXPECT_NE(figures.find("\"line\":\"" + FormatStatusLine(f) + "\""), std::string::npos);
  EXPECT_EQ(state.Picture(PictureKind::kDecoded, std::nullopt), nullptr);
}

// A picture asked for by id comes from that set or not at all, so that the page's three
// pictures always match; without an id it is the newest set's.
TEST(DashboardState, PictureById)
{
  DashboardState state(2, 8.0, 640);
  auto picture = [&](PictureKind kind, std::optional<uint64_t> id) {
    const auto jpeg = state.Picture(kind, id);
    return jpeg ? *jpeg : std::vector<uint8_t>();
  };
  // Sets 1 to 6, each of its own grey, rendered one after the other: the newest four are kept.
  std::vector<std::vector<uint8_t>> decoded(7);
  for (uint8_t id = 1; id <= 6; ++id) {
    auto frame = std::make_shared<Frame>(Make("mono8", 16, 8, 16, static_cast<uint8_t>(40 * id)));
    state.SetPicture(SharedFrame{frame, frame->View()}, SharedFrame{frame, frame->View()});
    const std::string figures = state.FiguresJson(std::chrono::milliseconds(0));
    ASSERT_NE(figures.find("\"picture\":{\"id\":" + std::to_string(id)), std::string::npos)
      << figures;
    decoded[id] = picture(PictureKind::kDecoded, id);
    ASSERT_FALSE(decoded[id].empty());
  }
  EXPECT_NE(decoded[5], decoded[6]);
  for (uint64_t id = 3; id <= 6; ++id) {
    EXPECT_EQ(picture(PictureKind::kDecoded, id), decoded[id]) << "set " << id;
  }
  EXPECT_EQ(picture(PictureKind::kDecoded, std::nullopt), decoded[6]);
  for (uint64_t id : {0, 1, 2, 7, 1000}) {
    for (PictureKind kind :
         {PictureKind::kOriginal, PictureKind::kDecoded, PictureKind::kDifference}) {
      EXPECT_EQ(state.Picture(kind, id), nullptr) << "set " << id << " is not kept";
    }
  }
}

}  // namespace
}  // namespace kestrova_h264_tools
