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

// Luma of the pixel at `px`; `bias` holds the offset and the rounding.
template <int kR, int kG, int kB>
inline std::uint8_t Luma(const std::uint8_t * px, const RgbToI420Weights & w, int bias)
{
  return ClampToByte(
    (w.y[0] * px[kR] + w.y[1] * px[kG] + w.y[2] * px[kB] + bias) >> kRgbToI420Shift);
}

// Chroma of the two rows `p` and `q` from the pixels left, centre and right of a chroma sample
// (indices in pixels), weighted 1, 2, 1: eight pixels' worth in each sum.
template <int kStride, int kR, int kG, int kB>
inline void Chroma(
  const std::uint8_t * p, const std::uint8_t * q, int left, int centre, int right,
  const RgbToI420Weights & w, int bias, std::uint8_t * u, std::uint8_t * v)
{
  constexpr int kShift = kRgbToI420Shift + 3;
  auto sum = [&](int component) {
    return p[left * kStride + component] + q[left * kStride + component] +
           2 * (p[centre * kStride + component] + q[centre * kStride + component]) +
           p[right * kStride + component] + q[right * kStride + component];
  };
  const int sr = sum(kR);
  const int sg = sum(kG);
  const int sb = sum(kB);
  *u = ClampToByte((w.cb[0] * sr + w.cb[1] * sg + w.cb[2] * sb + bias) >> kShift);
  *v = ClampToByte((w.cr[0] * sr + w.cr[1] * sg + w.cr[2] * sb + bias) >> kShift);
}

// The pixel layout is in the template arguments: with constant offsets from one base pointer the
// compiler sees the interleaved loads as one group and vectorizes them.
template <int kStride, int kR, int kG, int kB>
KESTROVA_CPU_CLONES void Convert(
  const std::uint8_t * rgb, int stride, int width, int height, const RgbToI420Weights & w,
  std::uint8_t * y_plane, int y_stride, std::uint8_t * u_plane, int u_stride,
  std::uint8_t * v_plane, int v_stride)
{
  const int luma_bias = (w.y_offset << kRgbToI420Shift) + (1 << (kRgbToI420Shift - 1));
  const int chroma_bias = (w.c_offset << (kRgbToI420Shift + 3)) + (1 << (kRgbToI420Shift + 2));
  const int chroma_width = (width + 1) / 2;
  // Chroma samples whose three pixels all lie inside the row: 1 .. inner.
  const int inner = (width - 2) / 2;
  for (int row = 0; row < height; row += 2) {
    const std::uint8_t * p = rgb + static_cast<std::ptrdiff_t>(row) * stride;
    // An odd last row is its own pair.
    const std::uint8_t * q = row + 1 < height ? p + stride : p;
    for (int k = 0; k < 2 && row + k < height; ++k) {
      const std::uint8_t * src = k == 0 ? p : q;
      std::uint8_t * y = y_plane + static_cast<std::ptrdiff_t>(row + k) * y_stride;
      for (int x = 0; x < width; ++x) {
        const std::uint8_t * px = src + x * kStride;
        y[x] = Luma<kR, kG, kB>(px, w, luma_bias);
      }
    }
    std::uint8_t * u = u_plane + static_cast<std::ptrdiff_t>(row / 2) * u_stride;
    std::uint8_t * v = v_plane + static_cast<std::ptrdiff_t>(row / 2) * v_stride;
    // The first sample repeats the edge pixel on its left, the last ones on their right.
    Chroma<kStride, kR, kG, kB>(p, q, 0, 0, std::min(1, width - 1), w, chroma_bias, u, v);
    for (int c = 1; c <= inner; ++c) {
      Chroma<kStride, kR, kG, kB>(p, q, 2 * c - 1, 2 * c, 2 * c + 1, w, chroma_bias, u + c, v + c);
    }
    for (int c = std::max(1, inner + 1); c < chroma_width; ++c) {
      Chroma<kStride, kR, kG, kB>(
        p, q, 2 * c - 1, 2 * c, std::min(2 * c + 1, width - 1), w, chroma_bias, u + c, v + c);
    }
  }
}

template <int kStride, int kR, int kG, int kB>
struct RgbToI420Kernel
{
  static constexpr RgbToI420Converter kConvert = &Convert<kStride, kR, kG, kB>;
};

#ifdef KESTROVA_AVX2_KERNELS

// The same conversion written out in AVX2, 16 pixels of two rows at a time, with the same integer
// arithmetic as Convert (so the same bytes): the compiler's own vectorization of Convert spends
// most of its time taking the interleaved 3-byte pixels apart. Columns after the last whole
// 16-pixel block go through Convert's scalar steps.

// R, G and B of 16 pixels from `src`, each as 16 unsigned 16-bit values.
template <int kStride, int kR, int kG, int kB>
__attribute__((target("avx2"))) inline void LoadPixels(
  const std::uint8_t * src, __m256i * r, __m256i * g, __m256i * b)
{
  __m128i chunks[kStride];
  for (int k = 0; k < kStride; ++k) {
    chunks[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 16 * k));
  }
  *r = Gather<kStride, kR>(chunks);
  *g = Gather<kStride, kG>(chunks);
  *b = Gather<kStride, kB>(chunks);
}

// Luma of 16 pixels, stored as 16 bytes at `y`.
__attribute__((target("avx2"))) inline void StoreLuma(
  __m256i r, __m256i g, __m256i b, __m256i weights_rg, __m256i weight_b, __m256i bias,
  std::uint8_t * y)
{
  const __m256i zero = _mm256_setzero_si256();
  // unpacklo/hi interleave within each 128-bit half; packs undoes it, so the order comes back.
  const __m256i low = ShiftedSum<kRgbToI420Shift>(
    _mm256_unpacklo_epi16(r, g), weights_rg, _mm256_unpacklo_epi16(b, zero), weight_b, bias);
  const __m256i high = ShiftedSum<kRgbToI420Shift>(
    _mm256_unpackhi_epi16(r, g), weights_rg, _mm256_unpackhi_epi16(b, zero), weight_b, bias);
  const __m256i words = _mm256_packs_epi32(low, high);
  // Saturation to 0..255 is the clamp.
  const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(y), _mm256_castsi256_si128(bytes));
}

// The [1 2 1] sums of 8 chroma samples from the 16 column sums `columns` (16-bit): sample j takes
// odd column 2j-1, even column 2j and odd column 2j+1, in 32-bit lanes. `*left` holds the odd
// column before the block in every lane and is moved on to this block's last odd column.
__attribute__((target("avx2"))) inline __m256i ChromaSums(__m256i columns, __m256i * left)
{
  const __m256i even = _mm256_and_si256(columns, _mm256_set1_epi32(0xffff));
  const __m256i odd = _mm256_srli_epi32(columns, 16);
  const __m256i shifted =
    _mm256_permutevar8x32_epi32(odd, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6));
  const __m256i before = _mm256_blend_epi32(shifted, *left, 0x01);
  *left = _mm256_permutevar8x32_epi32(odd, _mm256_set1_epi32(7));
  return _mm256_add_epi32(_mm256_add_epi32(before, odd), _mm256_add_epi32(even, even));
}

template <int kStride, int kR, int kG, int kB>
__attribute__((target("avx2"))) void ConvertAvx2(
  const std::uint8_t * rgb, int stride, int width, int height, const RgbToI420Weights & w,
  std::uint8_t * y_plane, int y_stride, std::uint8_t * u_plane, int u_stride,
  std::uint8_t * v_plane, int v_stride)
{
  const int luma_bias = (w.y_offset << kRgbToI420Shift) + (1 << (kRgbToI420Shift - 1));
  const int chroma_bias = (w.c_offset << (kRgbToI420Shift + 3)) + (1 << (kRgbToI420Shift + 2));
  const __m256i y_rg = Pair(w.y[0], w.y[1]);
  const __m256i y_b = Pair(w.y[2], 0);
  const __m256i y_bias = _mm256_set1_epi32(luma_bias);
  const __m256i cb_rg = Pair(w.cb[0], w.cb[1]);
  const __m256i cb_b = Pair(w.cb[2], 0);
  const __m256i cr_rg = Pair(w.cr[0], w.cr[1]);
  const __m256i cr_b = Pair(w.cr[2], 0);
  const __m256i c_bias = _mm256_set1_epi32(chroma_bias);
  const int blocks = width / 16;
  const int chroma_width = (width + 1) / 2;
  for (int row = 0; row < height; row += 2) {
    const std::uint8_t * p = rgb + static_cast<std::ptrdiff_t>(row) * stride;
    // An odd last row is its own pair, and its luma is written once.
    const bool pair_of_rows = row + 1 < height;
    const std::uint8_t * q = pair_of_rows ? p + stride : p;
    std::uint8_t * y0 = y_plane + static_cast<std::ptrdiff_t>(row) * y_stride;
    std::uint8_t * y1 = pair_of_rows ? y0 + y_stride : nullptr;
    std::uint8_t * u = u_plane + static_cast<std::ptrdiff_t>(row / 2) * u_stride;
    std::uint8_t * v = v_plane + static_cast<std::ptrdiff_t>(row / 2) * v_stride;
    // The first chroma sample repeats the edge column on its left.
    __m256i left_r{};
    __m256i left_g{};
    __m256i left_b{};
    for (int block = 0; block < blocks; ++block) {
      const int x = block * 16;
      __m256i pr;
      __m256i pg;
      __m256i pb;
      __m256i qr;
      __m256i qg;
      __m256i qb;
      LoadPixels<kStride, kR, kG, kB>(p + x * kStride, &pr, &pg, &pb);
      LoadPixels<kStride, kR, kG, kB>(q + x * kStride, &qr, &qg, &qb);
      StoreLuma(pr, pg, pb, y_rg, y_b, y_bias, y0 + x);
      if (y1 != nullptr) {
        StoreLuma(qr, qg, qb, y_rg, y_b, y_bias, y1 + x);
      }
      const __m256i cr = _mm256_add_epi16(pr, qr);
      const __m256i cg = _mm256_add_epi16(pg, qg);
      const __m256i cb = _mm256_add_epi16(pb, qb);
      if (block == 0) {
        const __m256i first_column = _mm256_set1_epi32(0xffff);
        left_r =
          _mm256_broadcastd_epi32(_mm256_castsi256_si128(_mm256_and_si256(cr, first_column)));
        left_g =
          _mm256_broadcastd_epi32(_mm256_castsi256_si128(_mm256_and_si256(cg, first_column)));
        left_b =
          _mm256_broadcastd_epi32(_mm256_castsi256_si128(_mm256_and_si256(cb, first_column)));
      }
      const __m256i sr = ChromaSums(cr, &left_r);
      const __m256i sg = ChromaSums(cg, &left_g);
      const __m256i sb = ChromaSums(cb, &left_b);
      // Sums are at most 8 x 255, so R and G pack into one 32-bit lane as a pair of 16-bit values.
      const __m256i rg = _mm256_or_si256(sr, _mm256_slli_epi32(sg, 16));
      constexpr int kChromaShift = kRgbToI420Shift + 3;
      // The high half of each lane of `sb` is zero, so its pair is (sum of B, 0).
      const __m256i us = ShiftedSum<kChromaShift>(rg, cb_rg, sb, cb_b, c_bias);
      const __m256i vs = ShiftedSum<kChromaShift>(rg, cr_rg, sb, cr_b, c_bias);
      // Per 128-bit half: U0-3 V0-3 (U0-3 V0-3) | U4-7 V4-7 (...), as 4-byte groups.
      const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(us, vs), _mm256_setzero_si256());
      const __m256i ordered =
        _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 3, 6, 7));
      const __m128i uv = _mm256_castsi256_si128(ordered);
      _mm_storel_epi64(reinterpret_cast<__m128i *>(u + x / 2), uv);
      _mm_storel_epi64(reinterpret_cast<__m128i *>(v + x / 2), _mm_srli_si128(uv, 8));
    }
    // The columns after the last whole block, one at a time.
    const int done = blocks * 16;
    for (int k = 0; k < (pair_of_rows ? 2 : 1); ++k) {
      const std::uint8_t * src = k == 0 ? p : q;
      std::uint8_t * y = k == 0 ? y0 : y1;
      for (int x = done; x < width; ++x) {
        const std::uint8_t * px = src + x * kStride;
        y[x] = Luma<kR, kG, kB>(px, w, luma_bias);
      }
    }
    for (int c = done / 2; c < chroma_width; ++c) {
      Chroma<kStride, kR, kG, kB>(
        p, q, std::max(0, 2 * c - 1), 2 * c, std::min(2 * c + 1, width - 1), w, chroma_bias, u + c,
        v + c);
    }
  }
}

template <int kStride, int kR, int kG, int kB>
struct RgbToI420Avx2Kernel
{
  static constexpr RgbToI420Converter kConvert = &ConvertAvx2<kStride, kR, kG, kB>;
};
#else
// Without AVX2 kernels in this build, CpuKernelFor gives the portable ones.
template <int kStride, int kR, int kG, int kB>
using RgbToI420Avx2Kernel = RgbToI420Kernel<kStride, kR, kG, kB>;
#endif

}  // namespace

RgbToI420Converter RgbToI420ConverterFor(const PackedRgbLayout & layout)
{
  return CpuKernelFor<RgbToI420Kernel, RgbToI420Avx2Kernel>(layout);
}

RgbToI420Converter PortableRgbToI420ConverterFor(const PackedRgbLayout & layout)
{
  return KernelFor<RgbToI420Kernel>(layout);
}

namespace
{

// The element: a GstVideoFilter from packed RGB to I420.
struct RgbToI420
{
  GstVideoFilter parent;
  RgbToI420Weights weights;
  RgbToI420Converter convert;  // for the input's pixel layout, chosen when the caps are set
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
  PackedRgbLayout layout{};
  self->convert =
    PackedRgbLayoutOf(in_info->finfo, &layout) ? RgbToI420ConverterFor(layout) : nullptr;
  if (self->convert == nullptr) {
    return FALSE;
  }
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
  self->convert(
    static_cast<const std::uint8_t *>(GST_VIDEO_FRAME_PLANE_DATA(in, 0)),
    GST_VIDEO_FRAME_PLANE_STRIDE(in, 0), GST_VIDEO_FRAME_WIDTH(in), GST_VIDEO_FRAME_HEIGHT(in),
    self->weights, static_cast<std::uint8_t *>(GST_VIDEO_FRAME_PLANE_DATA(out, 0)),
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
