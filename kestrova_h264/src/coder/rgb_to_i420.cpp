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

// The "rgbtoi420" element (rgb_to_i420.hpp): fixed-point conversion loops written so that the
// compiler vectorizes them, and a GstVideoFilter that runs them with the colour matrix and range
// of its output caps.

#include "rgb_to_i420.hpp"

#include <gst/video/gstvideofilter.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kestrova_h264
{
namespace detail
{

RgbToI420Weights MakeRgbToI420Weights(
  double kr, double kb, int y_offset, int y_scale, int c_offset, int c_scale)
{
  const double one = static_cast<double>(1 << kRgbToI420Shift);
  const double ys = one * y_scale / 255.0;
  const double cs = one * c_scale / 255.0;
  auto round = [](double v) { return static_cast<int>(std::lround(v)); };
  RgbToI420Weights w{};
  w.y[0] = round(kr * ys);
  w.y[2] = round(kb * ys);
  // Rounded so that the three add up to the scale: white gives exactly the top of the range.
  w.y[1] = round(ys) - w.y[0] - w.y[2];
  w.cb[0] = round(-kr / (2.0 * (1.0 - kb)) * cs);
  w.cb[2] = round(0.5 * cs);
  w.cb[1] = -w.cb[0] - w.cb[2];
  w.cr[0] = round(0.5 * cs);
  w.cr[2] = round(-kb / (2.0 * (1.0 - kr)) * cs);
  w.cr[1] = -w.cr[0] - w.cr[2];
  w.y_offset = y_offset;
  w.c_offset = c_offset;
  return w;
}

namespace
{

inline std::uint8_t Clamp(int v)
{
  return static_cast<std::uint8_t>(std::min(255, std::max(0, v)));
}

// One row of luma. `kStride` is a template argument so that the loop vectorizes with constant
// offsets.
template <int kStride>
void LumaRow(
  const std::uint8_t * rgb, const PackedRgbLayout & layout, int width, const RgbToI420Weights & w,
  std::uint8_t * y)
{
  const int wr = w.y[0];
  const int wg = w.y[1];
  const int wb = w.y[2];
  const int bias = (w.y_offset << kRgbToI420Shift) + (1 << (kRgbToI420Shift - 1));
  const std::uint8_t * r = rgb + layout.r;
  const std::uint8_t * g = rgb + layout.g;
  const std::uint8_t * b = rgb + layout.b;
  for (int x = 0; x < width; ++x) {
    const int v = wr * r[x * kStride] + wg * g[x * kStride] + wb * b[x * kStride] + bias;
    y[x] = Clamp(v >> kRgbToI420Shift);
  }
}

// Sums of two rows per component, stored one place to the right with the edge pixel repeated
// on either side, so that the chroma filter needs no edge case.
template <int kStride>
void ColumnSums(
  const std::uint8_t * row0, const std::uint8_t * row1, int offset, int width, int * sums)
{
  const std::uint8_t * a = row0 + offset;
  const std::uint8_t * c = row1 + offset;
  for (int x = 0; x < width; ++x) {
    sums[x + 1] = a[x * kStride] + c[x * kStride];
  }
  sums[0] = sums[1];
  sums[width + 1] = sums[width];
}

void ChromaRow(
  const int * r, const int * g, const int * b, int chroma_width, const RgbToI420Weights & w,
  std::uint8_t * u, std::uint8_t * v)
{
  // Each sum covers 2 rows x [1 2 1]: eight pixels' worth.
  constexpr int kShift = kRgbToI420Shift + 3;
  const int bias = (w.c_offset << kShift) + (1 << (kShift - 1));
  for (int c = 0; c < chroma_width; ++c) {
    const int sr = r[2 * c] + 2 * r[2 * c + 1] + r[2 * c + 2];
    const int sg = g[2 * c] + 2 * g[2 * c + 1] + g[2 * c + 2];
    const int sb = b[2 * c] + 2 * b[2 * c + 1] + b[2 * c + 2];
    u[c] = Clamp((w.cb[0] * sr + w.cb[1] * sg + w.cb[2] * sb + bias) >> kShift);
    v[c] = Clamp((w.cr[0] * sr + w.cr[1] * sg + w.cr[2] * sb + bias) >> kShift);
  }
}

template <int kStride>
void Convert(
  const std::uint8_t * rgb, int stride, const PackedRgbLayout & layout, int width, int height,
  const RgbToI420Weights & w, std::uint8_t * y_plane, int y_stride, std::uint8_t * u_plane,
  int u_stride, std::uint8_t * v_plane, int v_stride)
{
  // Scratch rows of this thread, kept between frames.
  thread_local std::vector<int> scratch;
  const int padded = width + 2;
  scratch.resize(3 * static_cast<std::size_t>(padded));
  int * sr = scratch.data();
  int * sg = sr + padded;
  int * sb = sg + padded;
  const int chroma_width = (width + 1) / 2;
  for (int row = 0; row < height; row += 2) {
    const std::uint8_t * row0 = rgb + static_cast<std::ptrdiff_t>(row) * stride;
    const bool pair = row + 1 < height;
    const std::uint8_t * row1 = pair ? row0 + stride : row0;
    LumaRow<kStride>(row0, layout, width, w, y_plane + static_cast<std::ptrdiff_t>(row) * y_stride);
    if (pair) {
      LumaRow<kStride>(
        row1, layout, width, w, y_plane + static_cast<std::ptrdiff_t>(row + 1) * y_stride);
    }
    ColumnSums<kStride>(row0, row1, layout.r, width, sr);
    ColumnSums<kStride>(row0, row1, layout.g, width, sg);
    ColumnSums<kStride>(row0, row1, layout.b, width, sb);
    const std::ptrdiff_t chroma_row = row / 2;
    ChromaRow(
      sr, sg, sb, chroma_width, w, u_plane + chroma_row * u_stride,
      v_plane + chroma_row * v_stride);
  }
}

}  // namespace

void ConvertRgbToI420(
  const std::uint8_t * rgb, int stride, const PackedRgbLayout & layout, int width, int height,
  const RgbToI420Weights & weights, std::uint8_t * y_plane, int y_stride, std::uint8_t * u_plane,
  int u_stride, std::uint8_t * v_plane, int v_stride)
{
  if (layout.pixel_stride == 4) {
    Convert<4>(
      rgb, stride, layout, width, height, weights, y_plane, y_stride, u_plane, u_stride, v_plane,
      v_stride);
  } else {
    Convert<3>(
      rgb, stride, layout, width, height, weights, y_plane, y_stride, u_plane, u_stride, v_plane,
      v_stride);
  }
}

namespace
{

// The element: a GstVideoFilter from packed RGB to I420.
struct RgbToI420
{
  GstVideoFilter parent;
  RgbToI420Weights weights;
  PackedRgbLayout layout;
};

struct RgbToI420Class
{
  GstVideoFilterClass parent_class;
};

#define RGB_FORMATS "{ RGB, BGR, RGBx, BGRx, xRGB, xBGR, RGBA, BGRA, ARGB, ABGR }"

GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
  "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE(RGB_FORMATS)));
GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
  "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE("I420")));

GType rgb_to_i420_get_type();

// The caps on the other side: the same sizes and rates, the other side's formats, and any
// colorimetry (the output's decides the matrix and range).
GstCaps * TransformCaps(
  GstBaseTransform * /*trans*/, GstPadDirection direction, GstCaps * caps, GstCaps * filter)
{
  GstCaps * loose = gst_caps_new_empty();
  for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
    GstStructure * s = gst_structure_copy(gst_caps_get_structure(caps, i));
    gst_structure_remove_fields(s, "format", "colorimetry", "chroma-site", nullptr);
    gst_caps_append_structure(loose, s);
  }
  GstCaps * other =
    gst_static_pad_template_get_caps(direction == GST_PAD_SINK ? &src_template : &sink_template);
  GstCaps * result = gst_caps_intersect(loose, other);
  gst_caps_unref(loose);
  gst_caps_unref(other);
  if (filter != nullptr) {
    GstCaps * filtered = gst_caps_intersect_full(filter, result, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(result);
    result = filtered;
  }
  return result;
}

// The output caps that follow from fixed input caps are fixed already, so the base class would
// not ask downstream for its colorimetry: it is asked here, and what it demands (a capsfilter's
// colorimetry, say) is taken. Without a demand the caps stay without one, and GStreamer's
// default for the size applies, as after videoconvert.
GstCaps * FixateCaps(
  GstBaseTransform * trans, GstPadDirection direction, GstCaps * /*caps*/, GstCaps * othercaps)
{
  if (direction == GST_PAD_SINK) {
    GstCaps * wanted = gst_pad_peer_query_caps(GST_BASE_TRANSFORM_SRC_PAD(trans), othercaps);
    if (wanted != nullptr && !gst_caps_is_empty(wanted)) {
      gst_caps_unref(othercaps);
      othercaps = wanted;
    } else if (wanted != nullptr) {
      gst_caps_unref(wanted);
    }
  }
  return gst_caps_fixate(othercaps);
}

gboolean SetInfo(
  GstVideoFilter * filter, GstCaps * /*incaps*/, GstVideoInfo * in_info, GstCaps * /*outcaps*/,
  GstVideoInfo * out_info)
{
  auto * self = reinterpret_cast<RgbToI420 *>(filter);
  const GstVideoFormatInfo * in = in_info->finfo;
  auto offset_of = [in](int component) {
    return static_cast<int>(GST_VIDEO_FORMAT_INFO_POFFSET(in, component));
  };
  self->layout = PackedRgbLayout{
    GST_VIDEO_FORMAT_INFO_PSTRIDE(in, 0), offset_of(GST_VIDEO_COMP_R), offset_of(GST_VIDEO_COMP_G),
    offset_of(GST_VIDEO_COMP_B)};
  gdouble kr = 0.0;
  gdouble kb = 0.0;
  if (!gst_video_color_matrix_get_Kr_Kb(out_info->colorimetry.matrix, &kr, &kb)) {
    // No YUV matrix in the caps: GStreamer's default for a picture of this size.
    GstVideoInfo defaults;
    gst_video_info_set_format(
      &defaults, GST_VIDEO_FORMAT_I420, GST_VIDEO_INFO_WIDTH(out_info),
      GST_VIDEO_INFO_HEIGHT(out_info));
    gst_video_color_matrix_get_Kr_Kb(defaults.colorimetry.matrix, &kr, &kb);
  }
  gint offset[GST_VIDEO_MAX_COMPONENTS] = {};
  gint scale[GST_VIDEO_MAX_COMPONENTS] = {};
  gst_video_color_range_offsets(out_info->colorimetry.range, out_info->finfo, offset, scale);
  self->weights = MakeRgbToI420Weights(kr, kb, offset[0], scale[0], offset[1], scale[1]);
  return TRUE;
}

GstFlowReturn TransformFrame(GstVideoFilter * filter, GstVideoFrame * in, GstVideoFrame * out)
{
  auto * self = reinterpret_cast<RgbToI420 *>(filter);
  ConvertRgbToI420(
    static_cast<const std::uint8_t *>(GST_VIDEO_FRAME_PLANE_DATA(in, 0)),
    GST_VIDEO_FRAME_PLANE_STRIDE(in, 0), self->layout, GST_VIDEO_FRAME_WIDTH(in),
    GST_VIDEO_FRAME_HEIGHT(in), self->weights,
    static_cast<std::uint8_t *>(GST_VIDEO_FRAME_PLANE_DATA(out, 0)),
    GST_VIDEO_FRAME_PLANE_STRIDE(out, 0),
    static_cast<std::uint8_t *>(GST_VIDEO_FRAME_PLANE_DATA(out, 1)),
    GST_VIDEO_FRAME_PLANE_STRIDE(out, 1),
    static_cast<std::uint8_t *>(GST_VIDEO_FRAME_PLANE_DATA(out, 2)),
    GST_VIDEO_FRAME_PLANE_STRIDE(out, 2));
  return GST_FLOW_OK;
}

void ClassInit(gpointer klass, gpointer /*data*/)
{
  auto * element_class = GST_ELEMENT_CLASS(klass);
  gst_element_class_add_static_pad_template(element_class, &sink_template);
  gst_element_class_add_static_pad_template(element_class, &src_template);
  gst_element_class_set_static_metadata(
    element_class, "RGB to I420", "Filter/Converter/Video",
    "Converts packed RGB to I420 in one pass, with the colour matrix and range of the output caps",
    "Kestrova contributors");
  GST_BASE_TRANSFORM_CLASS(klass)->transform_caps = &TransformCaps;
  GST_BASE_TRANSFORM_CLASS(klass)->fixate_caps = &FixateCaps;
  // A frame is never passed through: input and output formats always differ.
  GST_BASE_TRANSFORM_CLASS(klass)->passthrough_on_same_caps = FALSE;
  GST_VIDEO_FILTER_CLASS(klass)->set_info = &SetInfo;
  GST_VIDEO_FILTER_CLASS(klass)->transform_frame = &TransformFrame;
}

GType rgb_to_i420_get_type()
{
  static const GType type = g_type_register_static_simple(
    GST_TYPE_VIDEO_FILTER, "KestrovaRgbToI420", sizeof(RgbToI420Class), &ClassInit,
    sizeof(RgbToI420), nullptr, static_cast<GTypeFlags>(0));
  return type;
}

}  // namespace

bool RegisterRgbToI420()
{
  static const bool registered = RegisterRgbToI420(nullptr);
  return registered;
}

bool RegisterRgbToI420(GstPlugin * plugin)
{
  return gst_element_register(plugin, "rgbtoi420", GST_RANK_NONE, rgb_to_i420_get_type()) == TRUE;
}

}  // namespace detail
}  // namespace kestrova_h264
