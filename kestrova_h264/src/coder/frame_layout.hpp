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

// Row layouts of raw video frames: callers hand frames over packed or with their own row step,
// GStreamer lays rows out with its own stride, and decoded frames leave the library packed.

#ifndef CODER__FRAME_LAYOUT_HPP_
#define CODER__FRAME_LAYOUT_HPP_

#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "kestrova_h264/gst_ptr.hpp"

namespace kestrova_h264
{
namespace detail
{

/// Layout of single-plane raw frames: packed row length and the row stride GStreamer uses.
struct RowLayout
{
  std::size_t rows = 0;
  std::size_t row_bytes = 0;  // 0: not a single-plane format with whole-byte pixels
  std::size_t gst_stride = 0;
};

/// The layout of the frames `caps` describe; row_bytes is 0 when they are not single-plane raw
/// video with whole-byte pixels (frames are then taken as they come).
RowLayout SinglePlaneLayout(const GstCaps * caps);

/// A new buffer holding `size` bytes of `data`. When `layout` is known and `size` is rows times
/// a row step of at least row_bytes, the rows are re-laid with GStreamer's stride (padding
/// zeroed). When they need no re-laying and `owner` is given, the buffer reads `data` in place
/// (read-only memory: an element that writes copies first) and holds a reference to `owner`
/// until GStreamer releases it; otherwise the bytes are copied. Null when no buffer can be had.
BufferPtr FrameBuffer(
  const std::uint8_t * data, std::uint32_t size, const RowLayout & layout,
  const std::shared_ptr<const void> & owner = nullptr);

/// Sets `size` to the bytes of a mapped raw video frame with packed rows; false when one of its
/// planes has no plain row layout.
bool PackedFrameSize(const GstVideoFrame & frame, std::size_t * size);
/// Copies a mapped raw video frame to `dst` with packed rows, plane after plane; `dst` holds
/// the PackedFrameSize of the frame.
void CopyPacked(const GstVideoFrame & frame, std::uint8_t * dst);

}  // namespace detail
}  // namespace kestrova_h264

#endif  // CODER__FRAME_LAYOUT_HPP_
