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

// What the library's colour conversion elements share: the byte layout of GStreamer's packed
// 8-bit RGB formats, and how their loops are built for the CPU they run on.

#ifndef CODER__PACKED_RGB_HPP_
#define CODER__PACKED_RGB_HPP_

#include <gst/video/video.h>

#include <algorithm>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace kestrova_h264
{
namespace detail
{

/// Where R, G and B sit in a packed pixel of `pixel_stride` bytes (3 or 4; in a 4-byte pixel the
/// remaining byte is padding or alpha).
struct PackedRgbLayout
{
  int pixel_stride;
  int r;
  int g;
  int b;
};

/// The layout of `format` when it is one of GStreamer's packed 8-bit RGB formats (RGB, BGR, RGBx,
/// BGRx, xRGB, xBGR, RGBA, BGRA, ARGB, ABGR); false for any other format.
inline bool PackedRgbLayoutOf(const GstVideoFormatInfo * format, PackedRgbLayout * layout)
{
  if (
    format == nullptr || !GST_VIDEO_FORMAT_INFO_IS_RGB(format) ||
    GST_VIDEO_FORMAT_INFO_N_PLANES(format) != 1 || GST_VIDEO_FORMAT_INFO_DEPTH(format, 0) != 8 ||
    GST_VIDEO_FORMAT_INFO_HAS_PALETTE(format)) {
    return false;
  }
  const int stride = GST_VIDEO_FORMAT_INFO_PSTRIDE(format, 0);
  if (stride != 3 && stride != 4) {
    return false;
  }
  *layout = PackedRgbLayout{
    stride, static_cast<int>(GST_VIDEO_FORMAT_INFO_POFFSET(format, GST_VIDEO_COMP_R)),
    static_cast<int>(GST_VIDEO_FORMAT_INFO_POFFSET(format, GST_VIDEO_COMP_G)),
    static_cast<int>(GST_VIDEO_FORMAT_INFO_POFFSET(format, GST_VIDEO_COMP_B))};
  return true;
}

/// The instance of a conversion kernel for `layout`: `Kernel<pixel stride, R, G, B>::kConvert`, one
/// for each layout of GStreamer's packed 8-bit RGB formats (the layout in template arguments lets
/// the compiler vectorize the interleaved loads and stores); null for any other layout.
template <template <int, int, int, int> class Kernel>
auto KernelFor(const PackedRgbLayout & layout) -> decltype(Kernel<3, 0, 1, 2>::kConvert)
{
  using Function = decltype(Kernel<3, 0, 1, 2>::kConvert);
  struct Instance
  {
    PackedRgbLayout layout;
    Function convert;
  };
  // Not static: a function-local static of a header template is one object across the library
  // (a GNU unique symbol), even for kernels of different files.
  const Instance instances[] = {
    {{3, 0, 1, 2}, Kernel<3, 0, 1, 2>::kConvert}, {{3, 2, 1, 0}, Kernel<3, 2, 1, 0>::kConvert},
    {{4, 0, 1, 2}, Kernel<4, 0, 1, 2>::kConvert}, {{4, 2, 1, 0}, Kernel<4, 2, 1, 0>::kConvert},
    {{4, 1, 2, 3}, Kernel<4, 1, 2, 3>::kConvert}, {{4, 3, 2, 1}, Kernel<4, 3, 2, 1>::kConvert},
  };
  for (const auto & instance : instances) {
    const PackedRgbLayout & l = instance.layout;
    if (
      l.pixel_stride == layout.pixel_stride && l.r == layout.r && l.g == layout.g &&
      l.b == layout.b) {
      return instance.convert;
    }
  }
  return nullptr;
}

/// `v` limited to the range of a byte.
inline std::uint8_t ClampToByte(int v)
{
  return static_cast<std::uint8_t>(std::min(255, std::max(0, v)));
}

// On x86-64 the conversion loops are built twice, for AVX2 and for the baseline, and the loader
// picks one for the CPU. The hand-vectorized kernels (KESTROVA_AVX2_KERNELS) are chosen at run
// time, where the CPU has AVX2.
#if defined(__x86_64__) && defined(__GNUC__)
#define KESTROVA_CPU_CLONES __attribute__((target_clones("avx2", "default")))
#define KESTROVA_AVX2_KERNELS 1
#else
#define KESTROVA_CPU_CLONES
#endif

#ifdef KESTROVA_AVX2_KERNELS
/// pshufb masks between one component of 16 packed pixels (16 bytes, pixel i in byte i) and
/// the kStride 16-byte chunks that hold those pixels. Gathering: for chunk k, byte i of the mask
/// picks the component of pixel i when it lies in chunk k. Scattering: for chunk k, byte j picks
/// the pixel whose component lands on byte j of chunk k. 0x80 gives a zero byte.
template <int kStride, int kComponent>
struct ComponentMasks
{
  alignas(16) std::uint8_t gather[kStride][16];
  alignas(16) std::uint8_t scatter[kStride][16];
  constexpr ComponentMasks() : gather{}, scatter{}
  {
    for (int k = 0; k < kStride; ++k) {
      for (int i = 0; i < 16; ++i) {
        const int source = i * kStride + kComponent - 16 * k;
        gather[k][i] = source >= 0 && source < 16 ? static_cast<std::uint8_t>(source) : 0x80;
        const int byte = 16 * k + i;
        scatter[k][i] =
          byte % kStride == kComponent ? static_cast<std::uint8_t>(byte / kStride) : 0x80;
      }
    }
  }
};

template <int kStride, int kComponent>
inline constexpr ComponentMasks<kStride, kComponent> kComponentMasks{};

/// A 16-byte mask as a vector.
__attribute__((target("avx2"))) inline __m128i MaskVector(const std::uint8_t (&mask)[16])
{
  return _mm_load_si128(reinterpret_cast<const __m128i *>(mask));
}

/// One component of the 16 pixels in `chunks`, widened to 16 bits.
template <int kStride, int kComponent>
__attribute__((target("avx2"))) inline __m256i Gather(const __m128i * chunks)
{
  const auto & masks = kComponentMasks<kStride, kComponent>.gather;
  __m128i bytes = _mm_shuffle_epi8(chunks[0], MaskVector(masks[0]));
  for (int k = 1; k < kStride; ++k) {
    bytes = _mm_or_si128(bytes, _mm_shuffle_epi8(chunks[k], MaskVector(masks[k])));
  }
  return _mm256_cvtepu8_epi16(bytes);
}

/// Chunk `k` of 16 packed pixels from their components (16 bytes each; other bytes zero).
template <int kStride, int kR, int kG, int kB>
__attribute__((target("avx2"))) inline __m128i Scatter(int k, __m128i r, __m128i g, __m128i b)
{
  return _mm_or_si128(
    _mm_or_si128(
      _mm_shuffle_epi8(r, MaskVector(kComponentMasks<kStride, kR>.scatter[k])),
      _mm_shuffle_epi8(g, MaskVector(kComponentMasks<kStride, kG>.scatter[k]))),
    _mm_shuffle_epi8(b, MaskVector(kComponentMasks<kStride, kB>.scatter[k])));
}

/// (a * weight_a + b * weight_b + bias) >> kShift in each 32-bit lane, for the 16-bit pairs (a, b)
/// of `pairs` and `weights` (Pair).
template <int kShift>
__attribute__((target("avx2"))) inline __m256i ShiftedSum(
  __m256i pairs, __m256i weights, __m256i bias)
{
  return _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(pairs, weights), bias), kShift);
}

/// The same over two sets of pairs: (a * wa + b * wb + c * wc + d * wd + bias) >> kShift.
template <int kShift>
__attribute__((target("avx2"))) inline __m256i ShiftedSum(
  __m256i pairs_ab, __m256i weights_ab, __m256i pairs_cd, __m256i weights_cd, __m256i bias)
{
  const __m256i sum = _mm256_add_epi32(
    _mm256_madd_epi16(pairs_ab, weights_ab), _mm256_madd_epi16(pairs_cd, weights_cd));
  return _mm256_srai_epi32(_mm256_add_epi32(sum, bias), kShift);
}

/// Two 16-bit weights in every 32-bit lane, `low` first: the pairs that _mm256_madd_epi16 takes.
__attribute__((target("avx2"))) inline __m256i Pair(int low, int high)
{
  return _mm256_set1_epi32(static_cast<int>(
    (static_cast<std::uint32_t>(high) << 16) | (static_cast<std::uint32_t>(low) & 0xffffu)));
}

#endif  // KESTROVA_AVX2_KERNELS

/// KernelFor with `Avx2Kernel` where the CPU has AVX2 and this build has such kernels, else with
/// `PortableKernel` (the two give the same bytes).
template <
  template <int, int, int, int> class PortableKernel,
  template <int, int, int, int> class Avx2Kernel>
auto CpuKernelFor(const PackedRgbLayout & layout) -> decltype(KernelFor<PortableKernel>(layout))
{
#ifdef KESTROVA_AVX2_KERNELS
  if (__builtin_cpu_supports("avx2")) {
    return KernelFor<Avx2Kernel>(layout);
  }
#endif
  return KernelFor<PortableKernel>(layout);
}

}  // namespace detail
}  // namespace kestrova_h264

#endif  // CODER__PACKED_RGB_HPP_
