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

// The "rgbtoi420" element in a pipeline: every packed RGB layout, odd sizes and the colour
// matrices and ranges of its output caps against a double-precision reference, its luma against
// videoconvert's with the caps a profile gives it, and the plug-in module under gst-launch-1.0.

#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "frames.hpp"
#include "one_frame.hpp"
#include "rgb_to_i420.hpp"

namespace kestrova_h264
{
namespace
{

using Bytes = std::vector<std::uint8_t>;

// The conversion in double precision, for a picture laid out as `layout`, with the colorimetry that
// `info` carries: luma per pixel, chroma over two rows and columns 2c-1, 2c, 2c+1 weighted
// 1, 2, 1, edges repeated.
test::Picture Reference(const Bytes & frame, const GstVideoInfo & layout, test::Picture out)
{
  const GstVideoFormatInfo * finfo = layout.finfo;
  const int ps = GST_VIDEO_FORMAT_INFO_PSTRIDE(finfo, 0);
  const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&layout, 0);
  const int width = GST_VIDEO_INFO_WIDTH(&layout);
  const int height = GST_VIDEO_INFO_HEIGHT(&layout);
  double kr = 0;
  double kb = 0;
  EXPECT_TRUE(gst_video_color_matrix_get_Kr_Kb(out.info.colorimetry.matrix, &kr, &kb));
  gint offset[GST_VIDEO_MAX_COMPONENTS];
  gint scale[GST_VIDEO_MAX_COMPONENTS];
  gst_video_color_range_offsets(out.info.colorimetry.range, out.info.finfo, offset, scale);
  auto at = [&](int x, int y, int component) {
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    return frame[y * stride + x * ps + GST_VIDEO_FORMAT_INFO_POFFSET(finfo, component)] / 255.0;
  };
  auto clamp = [](double v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
  };
  out.planes.assign(3, Bytes());
  Bytes & luma_plane = out.planes[0];
  luma_plane.assign(width * height, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double luma = kr * at(x, y, 0) + (1 - kr - kb) * at(x, y, 1) + kb * at(x, y, 2);
      luma_plane[y * width + x] = clamp(offset[0] + scale[0] * luma);
    }
  }
  const int cw = (width + 1) / 2;
  const int ch = (height + 1) / 2;
  out.planes[1].assign(cw * ch, 0);
  out.planes[2].assign(cw * ch, 0);
  for (int c_row = 0; c_row < ch; ++c_row) {
    for (int c = 0; c < cw; ++c) {
      double rgb[3] = {};
      for (int component = 0; component < 3; ++component) {
        for (int dy = 0; dy < 2; ++dy) {
          const int y = 2 * c_row + dy;
          rgb[component] += (at(2 * c - 1, y, component) + 2 * at(2 * c, y, component) +
                             at(2 * c + 1, y, component)) /
                            8.0;
        }
      }
      const double luma = kr * rgb[0] + (1 - kr - kb) * rgb[1] + kb * rgb[2];
      out.planes[1][c_row * cw + c] =
        clamp(offset[1] + scale[1] * (rgb[2] - luma) / (2 * (1 - kb)));
      out.planes[2][c_row * cw + c] =
        clamp(offset[2] + scale[2] * (rgb[0] - luma) / (2 * (1 - kr)));
    }
  }
  return out;
}

struct LayoutCase
{
  const char * format;
  int width;
  int height;
  const char * colorimetry;  // of the output caps
};

// Random pixels (the widest spread of rounding cases) in every packed layout, odd and tiny
// sizes, limited and full range: no sample off by more than one from the reference.
TEST(RgbToI420, EveryLayoutSizeAndRangeMatchesTheReference)
{
  const LayoutCase cases[] = {
    {"RGB", 64, 48, "bt709"},   {"BGR", 33, 17, "bt601"},    {"RGBx", 20, 10, "1:4:0:0"},
    {"BGRx", 16, 2, "1:3:5:1"}, {"xRGB", 7, 5, "bt709"},     {"xBGR", 1, 1, "bt601"},
    {"RGBA", 2, 3, "bt2020"},   {"BGRA", 31, 31, "1:3:5:1"}, {"ARGB", 3, 1, "bt709"},
    {"ABGR", 9, 4, "bt601"},
  };
  std::mt19937 rng(3);
  for (const auto & c : cases) {
    SCOPED_TRACE(
      std::string(c.format) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) + " " +
      c.colorimetry);
    const GstVideoFormat format = gst_video_format_from_string(c.format);
    GstVideoInfo layout;
    gst_video_info_set_format(&layout, format, c.width, c.height);
    // Rows as GStreamer lays them out (3-byte pixels: rows padded to 4 bytes).
    const Bytes frame = test::RandomBytes(GST_VIDEO_INFO_SIZE(&layout), rng);
    const std::string caps = std::string("video/x-raw, format=") + c.format +
                             ", width=" + std::to_string(c.width) +
                             ", height=" + std::to_string(c.height) + ", framerate=30/1";
    test::Picture out;
    ASSERT_TRUE(test::ConvertOneFrame(
      "rgbtoi420", caps, frame,
      std::string("video/x-raw, format=I420, colorimetry=") + c.colorimetry, &out));
    const test::Picture expected = Reference(frame, layout, out);
    for (int plane = 0; plane < 3; ++plane) {
      EXPECT_LE(test::MaxDifference(out.planes[plane], expected.planes[plane]), 1)
        << "plane " << plane;
    }
  }
}

// With only "video/x-raw,format=I420" after it, as in the shipped profiles, the element takes
// the colour matrix and range that videoconvert takes for the size (BT.601 for SD, BT.709 for
// HD): its luma agrees with videoconvert's within one step, and grey has exactly neutral chroma
// (videoconvert's rounding gives 127 there).
TEST(RgbToI420, AgreesWithVideoconvertOnTheProfileCaps)
{
  for (const auto & size : {std::make_pair(640, 480), std::make_pair(1280, 720)}) {
    const int w = size.first;
    const int h = size.second;
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    Bytes frame = test::CameraFrame(w, h, 3, 4);
    // A grey band: chroma exactly at the offset in both.
    std::fill(frame.begin(), frame.begin() + 3 * w * 8, 90);
    const std::string caps = "video/x-raw, format=RGB, width=" + std::to_string(w) +
                             ", height=" + std::to_string(h) + ", framerate=30/1";
    test::Picture ours;
    test::Picture theirs;
    ASSERT_TRUE(test::ConvertOneFrame("rgbtoi420", caps, frame, "video/x-raw,format=I420", &ours));
    ASSERT_TRUE(
      test::ConvertOneFrame("videoconvert", caps, frame, "video/x-raw,format=I420", &theirs));
    EXPECT_EQ(ours.info.colorimetry.matrix, theirs.info.colorimetry.matrix);
    EXPECT_EQ(ours.info.colorimetry.range, theirs.info.colorimetry.range);
    EXPECT_LE(test::MaxDifference(ours.planes[0], theirs.planes[0]), 1);
    const int cw = w / 2;
    for (int c = 0; c < 3 * cw; ++c) {  // the first three chroma rows lie in the grey band
      ASSERT_EQ(ours.planes[1][c], 128) << "chroma sample " << c;
      ASSERT_EQ(ours.planes[2][c], 128) << "chroma sample " << c;
    }
  }
}

// The converter this CPU gets (hand-vectorized on x86-64 with AVX2) writes the same bytes as
// the portable loops: every layout, widths around its 16-pixel blocks, odd heights, padded rows,
// three colour matrices and ranges, random pixels; nothing is written past a row's end.
TEST(RgbToI420, TheCpusConverterGivesThePortableBytes)
{
  const detail::RgbToI420Weights weights[] = {
    detail::MakeRgbToI420Weights(0.299, 0.114, 16, 219, 128, 224),
    detail::MakeRgbToI420Weights(0.2126, 0.0722, 0, 255, 128, 255),
    detail::MakeRgbToI420Weights(0.2627, 0.0593, 16, 219, 128, 224),
  };
  std::mt19937 rng(11);
  bool compared = false;
  for (const auto & [name, layout] : test::PackedRgbFormats()) {
    const auto cpus = detail::RgbToI420ConverterFor(layout);
    const auto portable = detail::PortableRgbToI420ConverterFor(layout);
    ASSERT_NE(portable, nullptr) << name;
    if (cpus == portable) {
      continue;
    }
    compared = true;
    for (const auto & [width, height] : test::SizesAroundBlocks()) {
      const int stride = width * layout.pixel_stride + static_cast<int>(rng() % 5);
      const Bytes frame = test::RandomBytes(static_cast<std::size_t>(stride) * height, rng);
      const int cw = (width + 1) / 2;
      const int ch = (height + 1) / 2;
      const int y_stride = width + 3;
      const int c_stride = cw + 2;
      for (const auto & w : weights) {
        SCOPED_TRACE(
          std::string(name) + " " + std::to_string(width) + "x" + std::to_string(height) +
          " offset " + std::to_string(w.y_offset));
        Bytes planes[2][3];
        int i = 0;
        for (const auto convert : {cpus, portable}) {
          Bytes * out = planes[i++];
          out[0].assign(static_cast<std::size_t>(y_stride) * height, 0xa5);
          out[1].assign(static_cast<std::size_t>(c_stride) * ch, 0xa5);
          out[2].assign(static_cast<std::size_t>(c_stride) * ch, 0xa5);
          convert(
            frame.data(), stride, width, height, w, out[0].data(), y_stride, out[1].data(),
            c_stride, out[2].data(), c_stride);
        }
        for (int plane = 0; plane < 3; ++plane) {
          ASSERT_EQ(planes[0][plane], planes[1][plane]) << "plane " << plane;
        }
        // The padding after each row is as it was.
        for (int row = 0; row < height; ++row) {
          for (int x = width; x < y_stride; ++x) {
            ASSERT_EQ(planes[0][0][row * y_stride + x], 0xa5) << "row " << row;
          }
        }
      }
    }
  }
  if (!compared) {
    GTEST_SKIP() << "this CPU runs the portable converter itself";
  }
}

// The plug-in module gives gst-launch-1.0 the same element: a profile's description runs there
// as in the programs.
TEST(RgbToI420, PluginRunsUnderGstLaunch)
{
  const std::string command = "GST_PLUGIN_PATH=" KESTROVA_PLUGIN_DIR
                              " gst-launch-1.0 -q videotestsrc num-buffers=2 ! "
                              "video/x-raw,format=BGRx,width=33,height=9 ! rgbtoi420 ! "
                              "video/x-raw,format=I420 ! fakesink";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace
}  // namespace kestrova_h264
