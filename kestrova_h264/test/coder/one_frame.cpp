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

// One frame through a converter element (one_frame.hpp), with the library's own elements
// registered as in the programs.

#include "one_frame.hpp"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "coder_pipeline.hpp"
#include "kestrova_h264/gst_ptr.hpp"

namespace kestrova_h264
{
namespace test
{
namespace
{

std::vector<std::uint8_t> PackedPlane(const GstVideoFrame & frame, int plane)
{
  // The plane's first component gives its size; a packed plane holds all its components.
  gint components[GST_VIDEO_MAX_COMPONENTS];
  gst_video_format_info_component(frame.info.finfo, plane, components);
  const int width = GST_VIDEO_FRAME_COMP_WIDTH(&frame, components[0]);
  const int height = GST_VIDEO_FRAME_COMP_HEIGHT(&frame, components[0]);
  const int bytes = width * GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, components[0]);
  const auto * data = static_cast<const std::uint8_t *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane));
  const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane);
  std::vector<std::uint8_t> out;
  for (int row = 0; row < height; ++row) {
    out.insert(out.end(), data + row * stride, data + row * stride + bytes);
  }
  return out;
}

}  // namespace

bool ConvertOneFrame(
  const std::string & converter, const std::string & input_caps,
  const std::vector<std::uint8_t> & frame, const std::string & output_caps, Picture * out)
{
  detail::InitGstreamer();
  const std::string description = "appsrc name=input caps=\"" + input_caps + "\" ! " + converter +
                                  " ! capsfilter caps=\"" + output_caps +
                                  "\" ! appsink name=output";
  GError * error = nullptr;
  ElementPtr pipeline = SinkElement(gst_parse_launch(description.c_str(), &error));
  if (error != nullptr) {
    ADD_FAILURE() << description << ": " << error->message;
    g_clear_error(&error);
    return false;
  }
  ElementPtr input(gst_bin_get_by_name(GST_BIN(pipeline.get()), "input"));
  ElementPtr output(gst_bin_get_by_name(GST_BIN(pipeline.get()), "output"));
  gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
  GstBuffer * buffer = gst_buffer_new_memdup(frame.data(), frame.size());
  gst_app_src_push_buffer(GST_APP_SRC(input.get()), buffer);  // takes the buffer
  SamplePtr sample(gst_app_sink_try_pull_sample(GST_APP_SINK(output.get()), 5 * GST_SECOND));
  bool ok = false;
  if (sample && gst_video_info_from_caps(&out->info, gst_sample_get_caps(sample.get()))) {
    GstVideoFrame video;
    if (gst_video_frame_map(
          &video, &out->info, gst_sample_get_buffer(sample.get()), GST_MAP_READ)) {
      out->planes.clear();
      for (guint plane = 0; plane < GST_VIDEO_FRAME_N_PLANES(&video); ++plane) {
        out->planes.push_back(PackedPlane(video, static_cast<int>(plane)));
      }
      gst_video_frame_unmap(&video);
      ok = true;
    }
  }
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  EXPECT_TRUE(ok) << "no picture from " << description;
  return ok;
}

GstVideoInfo VideoInfoFromCaps(const std::string & caps)
{
  detail::InitGstreamer();
  GstVideoInfo info;
  gst_video_info_init(&info);
  GstCaps * parsed = gst_caps_from_string(caps.c_str());
  EXPECT_TRUE(parsed != nullptr && gst_video_info_from_caps(&info, parsed)) << caps;
  if (parsed != nullptr) {
    gst_caps_unref(parsed);
  }
  return info;
}

int MaxDifference(const std::vector<std::uint8_t> & a, const std::vector<std::uint8_t> & b)
{
  if (a.size() != b.size()) {
    return 256;
  }
  int most = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    most = std::max(most, std::abs(a[i] - b[i]));
  }
  return most;
}

std::vector<PackedFormat> PackedRgbFormats()
{
  std::vector<PackedFormat> formats;
  for (const char * name :
       {"RGB", "BGR", "RGBx", "BGRx", "xRGB", "xBGR", "RGBA", "BGRA", "ARGB", "ABGR"}) {
    PackedFormat format{name, {}};
    EXPECT_TRUE(detail::PackedRgbLayoutOf(
      gst_video_format_get_info(gst_video_format_from_string(name)), &format.layout))
      << name;
    formats.push_back(format);
  }
  return formats;
}

std::vector<std::pair<int, int>> SizesAroundBlocks()
{
  return {{1, 1},  {2, 3},  {15, 2}, {16, 1}, {17, 5}, {31, 4},  {32, 2},
          {33, 7}, {48, 3}, {63, 6}, {64, 1}, {65, 3}, {100, 9}, {1280, 720}};
}

std::vector<std::uint8_t> RandomBytes(std::size_t size, std::mt19937 & rng)
{
  std::vector<std::uint8_t> bytes(size);
  for (auto & b : bytes) {
    b = static_cast<std::uint8_t>(rng());
  }
  return bytes;
}

}  // namespace test
}  // namespace kestrova_h264
