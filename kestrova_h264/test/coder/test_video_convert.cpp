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

// The "kestrovaconvert" element in a pipeline: I420 to every packed RGB layout, odd sizes, colour
// matrices, ranges and chroma sitings against a double-precision reference and against
// videoconvert; every other conversion exactly as videoconvert's; and the plug-in module under
// gst-launch-1.0 with a registry built from nothing.

#include <gst/video/video.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "frames.hpp"
#include "one_frame.hpp"
#include "video_convert.hpp"

namespace kestrova_h264
{
namespace
{

using Bytes = std::vector<std::uint8_t>;

std::string I420Caps(int width, int height, const std::string & extra)
{
  return "video/x-raw, format=I420, width=" + std::to_string(width) +
         ", height=" + std::to_string(height) + ", framerate=30/1" + extra;
}

// The conversion in double precision: chroma interpolated linearly at the luma positions its
// siting gives (edges repeated), then the input's colour matrix and range. A 4-byte pixel's
// fourth byte is 255.
Bytes Reference(const Bytes & frame, const GstVideoInfo & in, const GstVideoInfo & out)
{
  const int width = GST_VIDEO_INFO_WIDTH(&in);
  const int height = GST_VIDEO_INFO_HEIGHT(&in);
  const int cw = (width + 1) / 2;
  const int ch = (height + 1) / 2;
  double kr = 0;
  double kb = 0;
  EXPECT_TRUE(gst_video_color_matrix_get_Kr_Kb(in.colorimetry.matrix, &kr, &kb));
  gint offset[GST_VIDEO_MAX_COMPONENTS];
  gint scale[GST_VIDEO_MAX_COMPONENTS];
  gst_video_color_range_offsets(in.colorimetry.range, in.finfo, offset, scale);
  const bool h_cosited = (in.chroma_site & GST_VIDEO_CHROMA_SITE_H_COSITED) != 0;
  const bool v_cosited = (in.chroma_site & GST_VIDEO_CHROMA_SITE_V_COSITED) != 0;
  auto sample = [&](int plane, int x, int y) {
    return static_cast<double>(frame
                                 [GST_VIDEO_INFO_PLANE_OFFSET(&in, plane) +
                                  y * GST_VIDEO_INFO_PLANE_STRIDE(&in, plane) + x]);
  };
  // Chroma at a luma position, per axis: co-sited samples lie on even positions, centred ones
  // half a luma step after them.
  auto chroma = [&](int plane, int x, int y) {
    const double cx = h_cosited ? x / 2.0 : (x - 0.5) / 2.0;
    const double cy = v_cosited ? y / 2.0 : (y - 0.5) / 2.0;
    const int x0 = static_cast<int>(std::floor(cx));
    const int y0 = static_cast<int>(std::floor(cy));
    const double fx = cx - x0;
    const double fy = cy - y0;
    auto at = [&](int i, int j) {
      return sample(plane, std::clamp(i, 0, cw - 1), std::clamp(j, 0, ch - 1));
    };
    return (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) +
           fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1));
  };
  const GstVideoFormatInfo * finfo = out.finfo;
  const int ps = GST_VIDEO_FORMAT_INFO_PSTRIDE(finfo, 0);
  Bytes rgb(static_cast<std::size_t>(width) * height * ps, 255);
  auto clamp = [](double v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double luma = (sample(0, x, y) - offset[0]) * 255.0 / scale[0];
      const double cb = (chroma(1, x, y) - offset[1]) * 255.0 / scale[1];
      const double cr = (chroma(2, x, y) - offset[2]) * 255.0 / scale[2];
      const double r = luma + 2 * (1 - kr) * cr;
      const double b = luma + 2 * (1 - kb) * cb;
      const double g = (luma - kr * r - kb * b) / (1 - kr - kb);
      std::uint8_t * px = &rgb[(static_cast<std::size_t>(y) * width + x) * ps];
      px[GST_VIDEO_FORMAT_INFO_POFFSET(finfo, GST_VIDEO_COMP_R)] = clamp(r);
      px[GST_VIDEO_FORMAT_INFO_POFFSET(finfo, GST_VIDEO_COMP_G)] = clamp(g);
      px[GST_VIDEO_FORMAT_INFO_POFFSET(finfo, GST_VIDEO_COMP_B)] = clamp(b);
    }
  }
  return rgb;
}

struct LayoutCase
{
  const char * format;
  int width;
  int height;
  const char * colorimetry;  // of the input caps
  const char * chroma_site;
};

// Random samples (the widest spread of rounding cases) to every packed layout, odd and tiny
// sizes, both ranges, three matrices and every chroma siting: no sample off by more than one
// from the reference, and the padding or alpha byte opaque.
TEST(VideoConvert, I420ToEveryRgbLayoutMatchesTheReference)
{
  const LayoutCase cases[] = {
    {"RGB", 64, 48, "bt709", "mpeg2"},    {"BGR", 33, 17, "bt601", "jpeg"},
    {"RGBx", 20, 10, "1:4:0:0", "mpeg2"}, {"BGRx", 16, 2, "bt709", "jpeg"},
    {"xRGB", 7, 5, "bt2020", "mpeg2"},    {"xBGR", 1, 1, "bt601", "mpeg2"},
    {"RGBA", 2, 3, "bt709", "cosited"},   {"BGRA", 31, 31, "1:3:5:1", "jpeg"},
    {"ARGB", 3, 1, "bt709", "mpeg2"},     {"ABGR", 9, 4, "bt601", "cosited"},
    {"RGB", 1280, 720, "bt709", "mpeg2"},
  };
  std::mt19937 rng(5);
  for (const auto & c : cases) {
    SCOPED_TRACE(
      std::string(c.format) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) + " " +
      c.colorimetry + " " + c.chroma_site);
    const std::string caps = I420Caps(
      c.width, c.height,
      std::string(", colorimetry=") + c.colorimetry + ", chroma-site=" + c.chroma_site);
    const GstVideoInfo in = test::VideoInfoFromCaps(caps);
    const Bytes frame = test::RandomBytes(GST_VIDEO_INFO_SIZE(&in), rng);
    test::Picture out;
    ASSERT_TRUE(test::ConvertOneFrame(
      "kestrovaconvert", caps, frame, std::string("video/x-raw, format=") + c.format, &out));
    ASSERT_EQ(GST_VIDEO_INFO_FORMAT(&out.info), gst_video_format_from_string(c.format));
    EXPECT_LE(test::MaxDifference(out.planes[0], Reference(frame, in, out.info)), 1);
  }
}

// The converter this CPU gets (rows hand-vectorized on x86-64 with AVX2) writes the same bytes
// as the portable loops: every layout, widths around its 16-pixel blocks, odd heights, padded
// rows, both ranges, every siting, random samples; nothing is written past a row's end.
TEST(VideoConvert, TheCpusConverterGivesThePortableBytes)
{
  const detail::YuvToRgbWeights weights[] = {
    detail::MakeYuvToRgbWeights(0.299, 0.114, 16, 219, 128, 224),
    detail::MakeYuvToRgbWeights(0.2627, 0.0593, 0, 255, 128, 255),
  };
  const detail::ChromaSiting sitings[] = {{true, false}, {false, false}, {true, true}};
  std::mt19937 rng(12);
  bool compared = false;
  for (const auto & [name, layout] : test::PackedRgbFormats()) {
    const auto cpus = detail::I420ToRgbConverterFor(layout);
    const auto portable = detail::PortableI420ToRgbConverterFor(layout);
    ASSERT_NE(portable, nullptr) << name;
    if (cpus == portable) {
      continue;
    }
    compared = true;
    for (const auto & [width, height] : test::SizesAroundBlocks()) {
      const int cw = (width + 1) / 2;
      const int ch = (height + 1) / 2;
      const int y_stride = width + static_cast<int>(rng() % 5);
      const int c_stride = cw + static_cast<int>(rng() % 3);
      const Bytes luma = test::RandomBytes(static_cast<std::size_t>(y_stride) * height, rng);
      const Bytes u = test::RandomBytes(static_cast<std::size_t>(c_stride) * ch, rng);
      const Bytes v = test::RandomBytes(static_cast<std::size_t>(c_stride) * ch, rng);
      const int stride = width * layout.pixel_stride + 3;
      for (const auto & w : weights) {
        for (const auto & siting : sitings) {
          SCOPED_TRACE(
            std::string(name) + " " + std::to_string(width) + "x" + std::to_string(height) +
            " offset " + std::to_string(w.y_offset) + " co-sited " +
            std::to_string(siting.horizontally_cosited) + "/" +
            std::to_string(siting.vertically_cosited));
          Bytes out[2];
          int i = 0;
          for (const auto convert : {cpus, portable}) {
            out[i].assign(static_cast<std::size_t>(stride) * height, 0xa5);
            convert(
              luma.data(), y_stride, u.data(), c_stride, v.data(), c_stride, width, height, w,
              siting, out[i].data(), stride);
            ++i;
          }
          ASSERT_EQ(out[0], out[1]);
          // The padding after each row is as it was.
          for (int row = 0; row < height; ++row) {
            for (int x = width * layout.pixel_stride; x < stride; ++x) {
              ASSERT_EQ(out[0][row * stride + x], 0xa5) << "row " << row;
            }
          }
        }
      }
    }
  }
  if (!compared) {
    GTEST_SKIP() << "this CPU runs the portable converter itself";
  }
}

// Camera-like content through 4:2:0 and back, as an encoder and a decoder see it: at least as
// close to the camera's frame as videoconvert's RGB is (its I420 to RGB does not interpolate
// chroma between samples), for the matrices, ranges and sitings decoders report.
TEST(VideoConvert, I420ToRgbIsAtLeastAsCloseToTheCameraAsVideoconvert)
{
  const struct
  {
    int width;
    int height;
    const char * colorimetry;
    const char * chroma_site;
  } cases[] = {
    {640, 480, "bt601", "mpeg2"},
    {1280, 720, "bt709", "mpeg2"},
    {1280, 720, "1:3:5:1", "jpeg"},
  };
  for (const auto & c : cases) {
    SCOPED_TRACE(
      std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.colorimetry + " " +
      c.chroma_site);
    const Bytes camera = test::CameraFrame(c.width, c.height, 3, 7);
    const std::string rgb_caps = "video/x-raw, format=RGB, width=" + std::to_string(c.width) +
                                 ", height=" + std::to_string(c.height) + ", framerate=30/1";
    // At these sizes I420's planes have no row padding.
    test::Picture planes;
    ASSERT_TRUE(test::ConvertOneFrame(
      "videoconvert", rgb_caps, camera,
      std::string("video/x-raw, format=I420, colorimetry=") + c.colorimetry +
        ", chroma-site=" + c.chroma_site,
      &planes));
    Bytes i420;
    for (const auto & plane : planes.planes) {
      i420.insert(i420.end(), plane.begin(), plane.end());
    }
    const std::string caps = I420Caps(
      c.width, c.height,
      std::string(", colorimetry=") + c.colorimetry + ", chroma-site=" + c.chroma_site);
    test::Picture ours;
    test::Picture theirs;
    ASSERT_TRUE(
      test::ConvertOneFrame("kestrovaconvert", caps, i420, "video/x-raw, format=RGB", &ours));
    ASSERT_TRUE(
      test::ConvertOneFrame("videoconvert", caps, i420, "video/x-raw, format=RGB", &theirs));
    const double ours_psnr = test::Psnr(camera, ours.planes[0]);
    const double theirs_psnr = test::Psnr(camera, theirs.planes[0]);
    EXPECT_GE(ours_psnr, theirs_psnr);
    EXPECT_GT(ours_psnr, 40.0);
    std::printf(
      "%dx%d %s %s: PSNR to the camera %.2f dB, videoconvert %.2f dB\n", c.width, c.height,
      c.colorimetry, c.chroma_site, ours_psnr, theirs_psnr);
  }
}

// Everything but I420 to packed RGB is videoconvert's own conversion, to the byte: the gray
// lines (16-bit depth split into bytes must come back exact, full range or limited) above all.
TEST(VideoConvert, OtherConversionsAreVideoconverts)
{
  const struct
  {
    const char * input_format;
    const char * input_extra;
    const char * output_caps;
  } cases[] = {
    {"I420", ", colorimetry=1:4:0:0", "video/x-raw, format=GRAY8"},
    {"I420", ", colorimetry=bt709", "video/x-raw, format=GRAY8"},
    {"Y444", ", colorimetry=bt709", "video/x-raw, format=RGB"},
    {"NV12", ", colorimetry=bt601", "video/x-raw, format=BGR"},
    {"I420", ", colorimetry=bt709", "video/x-raw, format=I420"},
    {"I420", ", colorimetry=bt709", "video/x-raw, format=Y444"},
  };
  std::mt19937 rng(11);
  for (const auto & c : cases) {
    const std::string caps = std::string("video/x-raw, format=") + c.input_format +
                             ", width=35, height=21, framerate=30/1" + c.input_extra;
    SCOPED_TRACE(caps + " to " + c.output_caps);
    const GstVideoInfo in = test::VideoInfoFromCaps(caps);
    const Bytes frame = test::RandomBytes(GST_VIDEO_INFO_SIZE(&in), rng);
    test::Picture ours;
    test::Picture theirs;
    ASSERT_TRUE(test::ConvertOneFrame("kestrovaconvert", caps, frame, c.output_caps, &ours));
    ASSERT_TRUE(test::ConvertOneFrame("videoconvert", caps, frame, c.output_caps, &theirs));
    EXPECT_TRUE(gst_video_info_is_equal(&ours.info, &theirs.info));
    ASSERT_EQ(ours.planes.size(), theirs.planes.size());
    for (std::size_t plane = 0; plane < ours.planes.size(); ++plane) {
      EXPECT_EQ(ours.planes[plane], theirs.planes[plane]) << "plane " << plane;
    }
  }
}

// gst-launch-1.0 finds the element through the plug-in module, also when its registry is built
// from nothing (videoconvert's plug-in is then not yet known while this one is scanned).
TEST(VideoConvert, PluginRunsUnderGstLaunchWithAFreshRegistry)
{
  const std::string registry =
    ::testing::TempDir() + "kestrova-registry-" + std::to_string(getpid()) + ".bin";
  const std::string command = "GST_REGISTRY=" + registry +
                              " GST_PLUGIN_PATH=" KESTROVA_PLUGIN_DIR
                              " gst-launch-1.0 -q videotestsrc num-buffers=2 ! "
                              "video/x-raw,format=I420,width=33,height=9 ! kestrovaconvert ! "
                              "video/x-raw,format=RGB ! fakesink";
  const int status = std::system(command.c_str());
  std::remove(registry.c_str());
  EXPECT_EQ(status, 0) << command;
}

}  // namespace
}  // namespace kestrova_h264
