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

// The "kestrovaconvert" element (video_convert.hpp): a bin around a subclass of videoconvert that
// keeps all of its negotiation and conversions, and converts I420 to packed RGB with its own
// fixed-point loops, written so that the compiler vectorizes them.

#include "video_convert.hpp"

#include <gst/video/gstvideofilter.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kestrova_h264/gst_ptr.hpp"

namespace kestrova_h264
{
namespace detail
{

YuvToRgbWeights MakeYuvToRgbWeights(
  double kr, double kb, int y_offset, int y_scale, int c_offset, int c_scale)
{
  const double one = static_cast<double>(1 << kYuvToRgbShift);
  const double ys = one * 255.0 / y_scale;
  const double cs = one * 255.0 / c_scale;
  const double kg = 1.0 - kr - kb;
  auto round = [](double v) { return static_cast<int>(std::lround(v)); };
  YuvToRgbWeights w{};
  w.y = round(ys);
  w.r_v = round(2.0 * (1.0 - kr) * cs);
  w.g_u = round(-2.0 * kb * (1.0 - kb) / kg * cs);
  w.g_v = round(-2.0 * kr * (1.0 - kr) / kg * cs);
  w.b_u = round(2.0 * (1.0 - kb) * cs);
  w.y_offset = y_offset;
  w.c_offset = c_offset;
  return w;
}

namespace
{

// The shift that puts a value at byte `offset` of a 4-byte pixel stored as one word.
constexpr int ShiftOfByte(int offset)
{
  return 8 * (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? offset : 3 - offset);
}

// One chroma row mixed from rows `a` and `b` with weights that add up to four (in quarters).
KESTROVA_CPU_CLONES void MixRows(
  const std::uint8_t * a, const std::uint8_t * b, int weight_a, int weight_b, int count,
  std::int16_t * out)
{
  for (int i = 0; i < count; ++i) {
    out[i] = static_cast<std::int16_t>(weight_a * a[i] + weight_b * b[i]);
  }
}

// A row of `count` chroma samples in quarters to twice as many in sixteenths. `p[-1]` and
// `p[count]` repeat the edge samples.
KESTROVA_CPU_CLONES void WidenCosited(const std::int16_t * p, int count, std::int16_t * out)
{
  for (int i = 0; i < count; ++i) {
    out[2 * i] = static_cast<std::int16_t>(4 * p[i]);
    out[2 * i + 1] = static_cast<std::int16_t>(2 * (p[i] + p[i + 1]));
  }
}

KESTROVA_CPU_CLONES void WidenCentred(const std::int16_t * p, int count, std::int16_t * out)
{
  for (int i = 0; i < count; ++i) {
    out[2 * i] = static_cast<std::int16_t>(3 * p[i] + p[i - 1]);
    out[2 * i + 1] = static_cast<std::int16_t>(3 * p[i] + p[i + 1]);
  }
}

// One row of pixels from its luma and both chroma rows at full width, in sixteenths. The pixel
// layout is in the template arguments, so that the interleaved stores are seen as one group; a
// 4-byte pixel is stored as one word, which vectorizes where four byte stores do not.
template <int kStride, int kR, int kG, int kB>
KESTROVA_CPU_CLONES void ConvertRow(
  const std::uint8_t * y, const std::int16_t * u, const std::int16_t * v, int width,
  const YuvToRgbWeights & w, std::uint8_t * out)
{
  constexpr int kShift = kYuvToRgbShift + 4;
  // In a 4-byte pixel, the byte that is none of R, G, B (their offsets add up to 0+1+2+3).
  constexpr int kA = 6 - kR - kG - kB;
  const int wy = 16 * w.y;
  const int c16 = 16 * w.c_offset;
  const int bias = 1 << (kShift - 1);
  for (int x = 0; x < width; ++x) {
    const int luma = wy * (y[x] - w.y_offset) + bias;
    const int cu = u[x] - c16;
    const int cv = v[x] - c16;
    const std::uint8_t r = ClampToByte((luma + w.r_v * cv) >> kShift);
    const std::uint8_t g = ClampToByte((luma + w.g_u * cu + w.g_v * cv) >> kShift);
    const std::uint8_t b = ClampToByte((luma + w.b_u * cu) >> kShift);
    if constexpr (kStride == 4) {
      const std::uint32_t pixel = static_cast<std::uint32_t>(r) << ShiftOfByte(kR) |
                                  static_cast<std::uint32_t>(g) << ShiftOfByte(kG) |
                                  static_cast<std::uint32_t>(b) << ShiftOfByte(kB) |
                                  255u << ShiftOfByte(kA);
      std::memcpy(out + 4 * x, &pixel, sizeof pixel);
    } else {
      std::uint8_t * px = out + x * kStride;
      px[kR] = r;
      px[kG] = g;
      px[kB] = b;
    }
  }
}

#ifdef KESTROVA_AVX2_KERNELS
// ConvertRow written out in AVX2, 16 pixels at a time, with the same integer arithmetic (so the
// same bytes); the pixels after the last whole block go through ConvertRow.
template <int kStride, int kR, int kG, int kB>
__attribute__((target("avx2"))) void ConvertRowAvx2(
  const std::uint8_t * y, const std::int16_t * u, const std::int16_t * v, int width,
  const YuvToRgbWeights & w, std::uint8_t * out)
{
  constexpr int kShift = kYuvToRgbShift + 4;
  constexpr int kA = 6 - kR - kG - kB;
  const __m256i y_offset = _mm256_set1_epi16(static_cast<std::int16_t>(w.y_offset));
  const __m256i c_offset = _mm256_set1_epi16(static_cast<std::int16_t>(16 * w.c_offset));
  // Luma enters as 16 x (Y - offset) against the weight w.y: wy * (Y - offset) as ConvertRow.
  const __m256i luma_r = Pair(w.y, w.r_v);
  const __m256i luma_b = Pair(w.y, w.b_u);
  const __m256i luma_only = Pair(w.y, 0);
  const __m256i g_uv = Pair(w.g_u, w.g_v);
  const __m256i bias = _mm256_set1_epi32(1 << (kShift - 1));
  __m128i alpha = _mm_setzero_si128();
  if constexpr (kStride == 4) {
    alpha = _mm_set1_epi32(static_cast<int>(0xffu << (8 * kA)));
  }
  const int blocks = width / 16;
  for (int block = 0; block < blocks; ++block) {
    const int x = block * 16;
    const __m256i luma = _mm256_slli_epi16(
      _mm256_sub_epi16(
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(y + x))), y_offset),
      4);
    const __m256i cu =
      _mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(u + x)), c_offset);
    const __m256i cv =
      _mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(v + x)), c_offset);
    __m256i r[2];
    __m256i g[2];
    __m256i b[2];
    // unpacklo/hi interleave within each 128-bit half; packs undoes it, so the order comes back.
    for (int half = 0; half < 2; ++half) {
      const __m256i luma_v =
        half == 0 ? _mm256_unpacklo_epi16(luma, cv) : _mm256_unpackhi_epi16(luma, cv);
      const __m256i luma_u =
        half == 0 ? _mm256_unpacklo_epi16(luma, cu) : _mm256_unpackhi_epi16(luma, cu);
      const __m256i u_v = half == 0 ? _mm256_unpacklo_epi16(cu, cv) : _mm256_unpackhi_epi16(cu, cv);
      r[half] = ShiftedSum<kShift>(luma_v, luma_r, bias);
      b[half] = ShiftedSum<kShift>(luma_u, luma_b, bias);
      g[half] = ShiftedSum<kShift>(u_v, g_uv, luma_v, luma_only, bias);
    }
    // Saturation to 0..255 is the clamp. Per 128-bit half the bytes come as R G | R G and B B,
    // put in order by the 64-bit permutes.
    const __m256i rg = _mm256_permute4x64_epi64(
      _mm256_packus_epi16(_mm256_packs_epi32(r[0], r[1]), _mm256_packs_epi32(g[0], g[1])), 0xd8);
    const __m256i words_b = _mm256_packs_epi32(b[0], b[1]);
    const __m256i bb = _mm256_permute4x64_epi64(_mm256_packus_epi16(words_b, words_b), 0xd8);
    const __m128i red = _mm256_castsi256_si128(rg);
    const __m128i green = _mm256_extracti128_si256(rg, 1);
    const __m128i blue = _mm256_castsi256_si128(bb);
    std::uint8_t * px = out + x * kStride;
    for (int k = 0; k < kStride; ++k) {
      _mm_storeu_si128(
        reinterpret_cast<__m128i *>(px + 16 * k),
        _mm_or_si128(Scatter<kStride, kR, kG, kB>(k, red, green, blue), alpha));
    }
  }
  const int done = blocks * 16;
  if (done < width) {
    ConvertRow<kStride, kR, kG, kB>(
      y + done, u + done, v + done, width - done, w, out + done * kStride);
  }
}
#endif

template <int kStride, int kR, int kG, int kB, bool kAvx2>
void Convert(
  const std::uint8_t * y_plane, int y_stride, const std::uint8_t * u_plane, int u_stride,
  const std::uint8_t * v_plane, int v_stride, int width, int height, const YuvToRgbWeights & w,
  ChromaSiting siting, std::uint8_t * rgb, int stride)
{
  const int chroma_width = (width + 1) / 2;
  const int chroma_height = (height + 1) / 2;
  // Two mixed chroma rows with a repeated sample at each end, and two rows at full width.
  std::vector<std::int16_t> scratch(2 * (chroma_width + 2) + 2 * 2 * chroma_width);
  std::int16_t * mixed_u = scratch.data() + 1;
  std::int16_t * mixed_v = mixed_u + chroma_width + 2;
  std::int16_t * wide_u = mixed_v + chroma_width + 1;
  std::int16_t * wide_v = wide_u + 2 * chroma_width;
  for (int row = 0; row < height; ++row) {
    // The chroma rows on either side of this luma row and their weights: a co-sited sample lies
    // on the even rows; a centred one a quarter row from both rows of its pair.
    const int j = row / 2;
    int other = j;
    int weight = 4;
    if (siting.vertically_cosited) {
      if (row % 2 == 1) {
        other = std::min(j + 1, chroma_height - 1);
        weight = 2;
      }
    } else {
      other = row % 2 == 0 ? std::max(j - 1, 0) : std::min(j + 1, chroma_height - 1);
      weight = 3;
    }
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(j);
    const std::ptrdiff_t at_other = static_cast<std::ptrdiff_t>(other);
    MixRows(
      u_plane + at * u_stride, u_plane + at_other * u_stride, weight, 4 - weight, chroma_width,
      mixed_u);
    MixRows(
      v_plane + at * v_stride, v_plane + at_other * v_stride, weight, 4 - weight, chroma_width,
      mixed_v);
    for (std::int16_t * mixed : {mixed_u, mixed_v}) {
      mixed[-1] = mixed[0];
      mixed[chroma_width] = mixed[chroma_width - 1];
    }
    if (siting.horizontally_cosited) {
      WidenCosited(mixed_u, chroma_width, wide_u);
      WidenCosited(mixed_v, chroma_width, wide_v);
    } else {
      WidenCentred(mixed_u, chroma_width, wide_u);
      WidenCentred(mixed_v, chroma_width, wide_v);
    }
    const std::uint8_t * luma = y_plane + static_cast<std::ptrdiff_t>(row) * y_stride;
    std::uint8_t * pixels = rgb + static_cast<std::ptrdiff_t>(row) * stride;
#ifdef KESTROVA_AVX2_KERNELS
    if constexpr (kAvx2) {
      ConvertRowAvx2<kStride, kR, kG, kB>(luma, wide_u, wide_v, width, w, pixels);
      continue;
    }
#endif
    ConvertRow<kStride, kR, kG, kB>(luma, wide_u, wide_v, width, w, pixels);
  }
}

template <int kStride, int kR, int kG, int kB>
struct I420ToRgbKernel
{
  static constexpr I420ToRgbConverter kConvert = &Convert<kStride, kR, kG, kB, false>;
};

template <int kStride, int kR, int kG, int kB>
struct I420ToRgbAvx2Kernel
{
  static constexpr I420ToRgbConverter kConvert = &Convert<kStride, kR, kG, kB, true>;
};

}  // namespace

I420ToRgbConverter I420ToRgbConverterFor(const PackedRgbLayout & layout)
{
  return CpuKernelFor<I420ToRgbKernel, I420ToRgbAvx2Kernel>(layout);
}

I420ToRgbConverter PortableI420ToRgbConverterFor(const PackedRgbLayout & layout)
{
  return KernelFor<I420ToRgbKernel>(layout);
}

namespace
{

// What the subclass adds to videoconvert's instance, placed after it.
struct FastPath
{
  I420ToRgbConverter convert;  // null: videoconvert converts
  YuvToRgbWeights weights;
  ChromaSiting siting;
  OutputBufferProvider provider;  // null: output buffers from videoconvert's own pool
  void * provider_data;
};

GstVideoFilterClass * parent_filter_class = nullptr;
GstBaseTransformClass * parent_transform_class = nullptr;
std::size_t fast_path_offset = 0;

FastPath * FastPathOf(GstVideoFilter * filter)
{
  return reinterpret_cast<FastPath *>(reinterpret_cast<char *>(filter) + fast_path_offset);
}

// The fast path computes what videoconvert computes with its default settings only: a property
// changed from its default (another resampler, matrix or alpha mode) leaves the frame to it.
bool HasDefaultSettings(GstVideoFilter * filter)
{
  GObject * object = G_OBJECT(filter);
  GObjectClass * klass = G_OBJECT_GET_CLASS(object);
  const struct
  {
    const char * name;
    gint value;
  } enums[] = {
    {"chroma-resampler", GST_VIDEO_RESAMPLER_METHOD_LINEAR},
    {"chroma-mode", GST_VIDEO_CHROMA_MODE_FULL},
    {"matrix-mode", GST_VIDEO_MATRIX_MODE_FULL},
    {"alpha-mode", GST_VIDEO_ALPHA_MODE_COPY},
    {"gamma-mode", GST_VIDEO_GAMMA_MODE_NONE},
    {"primaries-mode", GST_VIDEO_PRIMARIES_MODE_NONE},
  };
  for (const auto & e : enums) {
    GParamSpec * property = g_object_class_find_property(klass, e.name);
    if (property == nullptr || !G_IS_PARAM_SPEC_ENUM(property)) {
      return false;
    }
    GValue value = G_VALUE_INIT;
    g_value_init(&value, property->value_type);
    g_object_get_property(object, e.name, &value);
    const gint current = g_value_get_enum(&value);
    g_value_unset(&value);
    if (current != e.value) {
      return false;
    }
  }
  GParamSpec * alpha = g_object_class_find_property(klass, "alpha-value");
  GParamSpec * quantization = g_object_class_find_property(klass, "dither-quantization");
  if (
    alpha == nullptr || !G_IS_PARAM_SPEC_DOUBLE(alpha) || quantization == nullptr ||
    !G_IS_PARAM_SPEC_UINT(quantization)) {
    return false;
  }
  gdouble alpha_value = 0.0;
  guint quantizer = 0;
  g_object_get(object, "alpha-value", &alpha_value, "dither-quantization", &quantizer, nullptr);
  return alpha_value == 1.0 && quantizer == 1;
}

gboolean SetInfo(
  GstVideoFilter * filter, GstCaps * incaps, GstVideoInfo * in_info, GstCaps * outcaps,
  GstVideoInfo * out_info)
{
  FastPath * fast = FastPathOf(filter);
  fast->convert = nullptr;
  if (!parent_filter_class->set_info(filter, incaps, in_info, outcaps, out_info)) {
    return FALSE;
  }
  PackedRgbLayout layout{};
  gdouble kr = 0.0;
  gdouble kb = 0.0;
  const GstVideoFormat in_format = GST_VIDEO_INFO_FORMAT(in_info);
  const GstVideoChromaSite site = in_info->chroma_site;
  const GstVideoColorRange range = in_info->colorimetry.range;
  if (
    (in_format != GST_VIDEO_FORMAT_I420 && in_format != GST_VIDEO_FORMAT_YV12) ||
    !PackedRgbLayoutOf(out_info->finfo, &layout) ||
    GST_VIDEO_INFO_WIDTH(in_info) != GST_VIDEO_INFO_WIDTH(out_info) ||
    GST_VIDEO_INFO_HEIGHT(in_info) != GST_VIDEO_INFO_HEIGHT(out_info) ||
    GST_VIDEO_INFO_IS_INTERLACED(in_info) || (site & GST_VIDEO_CHROMA_SITE_ALT_LINE) != 0 ||
    (range != GST_VIDEO_COLOR_RANGE_0_255 && range != GST_VIDEO_COLOR_RANGE_16_235) ||
    !gst_video_color_matrix_get_Kr_Kb(in_info->colorimetry.matrix, &kr, &kb) ||
    !HasDefaultSettings(filter)) {
    return TRUE;  // videoconvert's own conversion, already set up by the parent
  }
  fast->convert = I420ToRgbConverterFor(layout);
  gint offset[GST_VIDEO_MAX_COMPONENTS] = {};
  gint scale[GST_VIDEO_MAX_COMPONENTS] = {};
  gst_video_color_range_offsets(range, in_info->finfo, offset, scale);
  fast->weights = MakeYuvToRgbWeights(kr, kb, offset[0], scale[0], offset[1], scale[1]);
  fast->siting = ChromaSiting{
    (site & GST_VIDEO_CHROMA_SITE_H_COSITED) != 0, (site & GST_VIDEO_CHROMA_SITE_V_COSITED) != 0};
  return TRUE;
}

GstFlowReturn TransformFrame(GstVideoFilter * filter, GstVideoFrame * in, GstVideoFrame * out)
{
  const FastPath * fast = FastPathOf(filter);
  if (fast->convert == nullptr) {
    return parent_filter_class->transform_frame(filter, in, out);
  }
  // By component rather than plane, so that YV12's swapped planes need nothing else.
  auto plane = [in](int component) {
    return static_cast<const std::uint8_t *>(GST_VIDEO_FRAME_COMP_DATA(in, component));
  };
  fast->convert(
    plane(GST_VIDEO_COMP_Y), GST_VIDEO_FRAME_COMP_STRIDE(in, GST_VIDEO_COMP_Y),
    plane(GST_VIDEO_COMP_U), GST_VIDEO_FRAME_COMP_STRIDE(in, GST_VIDEO_COMP_U),
    plane(GST_VIDEO_COMP_V), GST_VIDEO_FRAME_COMP_STRIDE(in, GST_VIDEO_COMP_V),
    GST_VIDEO_FRAME_WIDTH(in), GST_VIDEO_FRAME_HEIGHT(in), fast->weights, fast->siting,
    static_cast<std::uint8_t *>(GST_VIDEO_FRAME_PLANE_DATA(out, 0)),
    GST_VIDEO_FRAME_PLANE_STRIDE(out, 0));
  return GST_FLOW_OK;
}

// One plane whose rows follow each other without padding: the layout of an image message.
bool HasPackedRows(const GstVideoInfo & info)
{
  const auto row = static_cast<gsize>(GST_VIDEO_INFO_WIDTH(&info)) *
                   static_cast<gsize>(GST_VIDEO_FORMAT_INFO_PSTRIDE(info.finfo, 0));
  return GST_VIDEO_INFO_N_PLANES(&info) == 1 && GST_VIDEO_INFO_PLANE_OFFSET(&info, 0) == 0 &&
         static_cast<gsize>(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0)) == row && row != 0 &&
         GST_VIDEO_INFO_SIZE(&info) == row * static_cast<gsize>(GST_VIDEO_INFO_HEIGHT(&info));
}

// Converts into the buffer the provider lends, when it lends one for this frame, with the
// input's timestamps, flags and metas as on a buffer of the element's own.
GstFlowReturn PrepareOutputBuffer(GstBaseTransform * trans, GstBuffer * input, GstBuffer ** output)
{
  GstVideoFilter * filter = GST_VIDEO_FILTER(trans);
  const FastPath * fast = FastPathOf(filter);
  if (
    fast->provider != nullptr && filter->negotiated && !gst_base_transform_is_passthrough(trans) &&
    HasPackedRows(filter->out_info)) {
    GstBuffer * lent = fast->provider(
      fast->provider_data, GST_BUFFER_PTS(input), GST_VIDEO_INFO_SIZE(&filter->out_info));
    if (lent != nullptr) {
      GstBaseTransformClass * klass = GST_BASE_TRANSFORM_GET_CLASS(trans);
      if (klass->copy_metadata != nullptr && !klass->copy_metadata(trans, input, lent)) {
        GST_ELEMENT_WARNING(trans, STREAM, NOT_IMPLEMENTED, ("could not copy metadata"), (nullptr));
      }
      *output = lent;  // the caller takes the reference
      return GST_FLOW_OK;
    }
  }
  return parent_transform_class->prepare_output_buffer(trans, input, output);
}

void CoreClassInit(gpointer klass, gpointer /*data*/)
{
  parent_filter_class = GST_VIDEO_FILTER_CLASS(g_type_class_peek_parent(klass));
  parent_transform_class = GST_BASE_TRANSFORM_CLASS(parent_filter_class);
  GST_VIDEO_FILTER_CLASS(klass)->set_info = &SetInfo;
  GST_VIDEO_FILTER_CLASS(klass)->transform_frame = &TransformFrame;
  GST_BASE_TRANSFORM_CLASS(klass)->prepare_output_buffer = &PrepareOutputBuffer;
}

// videoconvert's type; invalid when its plug-in is missing.
GType ParentType()
{
  GstElementFactory * factory = gst_element_factory_find("videoconvert");
  if (factory == nullptr) {
    return G_TYPE_INVALID;
  }
  GstPluginFeature * loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory));
  gst_object_unref(factory);
  if (loaded == nullptr) {
    return G_TYPE_INVALID;
  }
  const GType type = gst_element_factory_get_element_type(GST_ELEMENT_FACTORY(loaded));
  gst_object_unref(loaded);
  return type;
}

// The subclass of videoconvert that converts, made when the first element is: videoconvert's
// plug-in is then known (while the registry is being built it may not be, and loading another
// plug-in from this one's initialisation would deadlock).
GType core_get_type()
{
  static const GType type = [] {
    const GType parent = ParentType();
    if (parent == G_TYPE_INVALID) {
      return G_TYPE_INVALID;
    }
    GTypeQuery query;
    g_type_query(parent, &query);
    if (query.type == 0) {
      return G_TYPE_INVALID;
    }
    const std::size_t align = alignof(std::max_align_t);
    fast_path_offset = (query.instance_size + align - 1) / align * align;
    GTypeInfo info{};
    info.class_size = static_cast<guint16>(query.class_size);
    info.class_init = &CoreClassInit;
    info.instance_size = static_cast<guint16>(fast_path_offset + sizeof(FastPath));
    return g_type_register_static(
      parent, "KestrovaVideoConvertCore", &info, static_cast<GTypeFlags>(0));
  }();
  return type;
}

// The element itself: a bin around the converter, with the pads of videoconvert's templates.
// It takes no properties; the converter runs with videoconvert's defaults.
GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
  "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
  GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE(GST_VIDEO_FORMATS_ALL)));
GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
  "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE(GST_VIDEO_FORMATS_ALL)));

void BinClassInit(gpointer klass, gpointer /*data*/)
{
  auto * element_class = GST_ELEMENT_CLASS(klass);
  gst_element_class_add_static_pad_template(element_class, &sink_template);
  gst_element_class_add_static_pad_template(element_class, &src_template);
  gst_element_class_set_static_metadata(
    element_class, "Video converter with a one-pass I420 to RGB path", "Filter/Converter/Video",
    "Converts as videoconvert does with its default settings, I420 to packed RGB in one "
    "vectorized pass",
    "Kestrova contributors");
}

// Without videoconvert the pads have no target, and linking the element fails.
void BinInit(GTypeInstance * instance, gpointer klass)
{
  GstBin * bin = GST_BIN(instance);
  const GType core_type = core_get_type();
  GstElement * core = nullptr;
  if (core_type != G_TYPE_INVALID) {
    core = GST_ELEMENT(g_object_new(core_type, nullptr));
    gst_bin_add(bin, core);  // takes the floating reference: the bin owns the converter
  }
  for (const char * name : {"sink", "src"}) {
    GstPad * ghost = gst_ghost_pad_new_no_target_from_template(
      name, gst_element_class_get_pad_template(GST_ELEMENT_CLASS(klass), name));
    if (core != nullptr) {
      GstPad * target = gst_element_get_static_pad(core, name);
      gst_ghost_pad_set_target(GST_GHOST_PAD(ghost), target);
      gst_object_unref(target);
    }
    gst_element_add_pad(GST_ELEMENT(bin), ghost);  // takes the floating ghost pad
  }
}

GType video_convert_get_type()
{
  static const GType type = g_type_register_static_simple(
    GST_TYPE_BIN, "KestrovaVideoConvert", sizeof(GstBinClass), &BinClassInit, sizeof(GstBin),
    &BinInit, static_cast<GTypeFlags>(0));
  return type;
}

}  // namespace

bool SetOutputBufferProvider(GstElement * element, OutputBufferProvider provider, void * user_data)
{
  if (element == nullptr || !G_TYPE_CHECK_INSTANCE_TYPE(element, video_convert_get_type())) {
    return false;
  }
  // The converter is the target of the bin's source pad.
  PadPtr src(gst_element_get_static_pad(element, "src"));
  PadPtr target(src ? gst_ghost_pad_get_target(GST_GHOST_PAD(src.get())) : nullptr);
  ElementPtr core(target ? gst_pad_get_parent_element(target.get()) : nullptr);
  const GType core_type = core_get_type();
  const bool set =
    core && core_type != G_TYPE_INVALID && G_TYPE_CHECK_INSTANCE_TYPE(core.get(), core_type);
  if (set) {
    FastPath * fast = FastPathOf(GST_VIDEO_FILTER(core.get()));
    fast->provider = provider;
    fast->provider_data = user_data;
  }
  return set;
}

bool RegisterVideoConvert()
{
  static const bool registered = RegisterVideoConvert(nullptr);
  return registered;
}

bool RegisterVideoConvert(GstPlugin * plugin)
{
  return gst_element_register(plugin, "kestrovaconvert", GST_RANK_NONE, video_convert_get_type()) ==
         TRUE;
}

}  // namespace detail
}  // namespace kestrova_h264
