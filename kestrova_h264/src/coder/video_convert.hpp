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

// The "kestrovaconvert" element: videoconvert, with its own one-pass loop from I420 to packed
// RGB, the conversion after every H.264 decoder that gives RGB images.

#ifndef CODER__VIDEO_CONVERT_HPP_
#define CODER__VIDEO_CONVERT_HPP_

#include <gst/gst.h>

#include <cstdint>

#include "packed_rgb.hpp"

namespace kestrova_h264
{
namespace detail
{

/// Fixed-point weights of one Y'CbCr to RGB conversion (a colour matrix in limited or full
/// range). Luma is weighted by `y` x 16 and chroma, upsampled in sixteenths, by the others; the
/// sums are scaled by 2^(kYuvToRgbShift + 4).
struct YuvToRgbWeights
{
  int y;    ///< weight of luma above its offset
  int r_v;  ///< weight of red-difference chroma in R
  int g_u;  ///< weights of both chroma components in G (negative)
  int g_v;
  int b_u;  ///< weight of blue-difference chroma in B
  int y_offset;
  int c_offset;
};

inline constexpr int kYuvToRgbShift = 12;

/// The weights for a colour matrix given by its Kr and Kb and the range's offsets and scales
/// (gst_video_color_range_offsets: 16/219 and 128/224 for limited 8-bit, 0/255 and 128/255 for
/// full).
YuvToRgbWeights MakeYuvToRgbWeights(
  double kr, double kb, int y_offset, int y_scale, int c_offset, int c_scale);

/// Where the chroma samples of a 4:2:0 picture sit relative to luma: on the even luma column or
/// row (co-sited), or halfway between two.
struct ChromaSiting
{
  bool horizontally_cosited;
  bool vertically_cosited;
};

/// Converts an I420 picture of `width` x `height` to packed RGB (rows `stride` bytes apart; in a
/// 4-byte pixel the byte that is not R, G or B is set to 255). Chroma is interpolated linearly
/// between its samples, as videoconvert's default resampler does; the picture's edges repeat.
using I420ToRgbConverter = void (*)(
  const std::uint8_t * y_plane, int y_stride, const std::uint8_t * u_plane, int u_stride,
  const std::uint8_t * v_plane, int v_stride, int width, int height,
  const YuvToRgbWeights & weights, ChromaSiting siting, std::uint8_t * rgb, int stride);

/// The converter to pixels laid out as `layout`; null for a layout that is none of GStreamer's
/// packed 8-bit RGB formats.
/// On x86-64 CPUs with AVX2 its rows are hand-vectorized; it gives the same bytes as the portable
/// one.
I420ToRgbConverter I420ToRgbConverterFor(const PackedRgbLayout & layout);

/// The portable converter for `layout` (plain loops that the compiler vectorizes), whatever the
/// CPU: what the hand-vectorized one is checked against.
I420ToRgbConverter PortableI420ToRgbConverterFor(const PackedRgbLayout & layout);

/// Lends the buffer a kestrovaconvert converts the frame stamped `pts` into: `size` bytes, its
/// rows packed (each exactly width x bytes per pixel). Null lets the element take one of its
/// own. Called on the element's streaming thread.
using OutputBufferProvider = GstBuffer * (*)(void * user_data, GstClockTime pts, gsize size);

/// Makes `element`, when it is a kestrovaconvert, ask `provider` for the buffer of each frame it
/// converts whose rows are packed, so that the frame is written where its consumer wants it.
/// Set before the element streams; `user_data` must stay valid while it does. False, setting
/// nothing, for any other element.
bool SetOutputBufferProvider(GstElement * element, OutputBufferProvider provider, void * user_data);

/// Registers "kestrovaconvert" with GStreamer for this process (once; gst_init must have run),
/// so that pipeline descriptions can name it. False when videoconvert is missing or GStreamer
/// refused the element.
bool RegisterVideoConvert();

/// Registers "kestrovaconvert" as a feature of `plugin` (the loadable module that gst-launch-1.0
/// and gst-inspect-1.0 find through GST_PLUGIN_PATH).
bool RegisterVideoConvert(GstPlugin * plugin);

}  // namespace detail
}  // namespace kestrova_h264

#endif  // CODER__VIDEO_CONVERT_HPP_
