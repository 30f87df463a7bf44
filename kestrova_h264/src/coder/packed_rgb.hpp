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
// picks one for the CPU.
#if defined(__x86_64__) && defined(__GNUC__)
#define KESTROVA_CPU_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KESTROVA_CPU_CLONES
#endif

}  // namespace detail
}  // namespace kestrova_h264

#endif  // CODER__PACKED_RGB_HPP_
