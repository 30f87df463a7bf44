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

// Row layouts on the way into and out of a pipeline (frame_layout.hpp).

#include "frame_layout.hpp"

#include <cstring>

namespace kestrova_h264
{
namespace detail
{

namespace
{

// Packed length of one row of `plane`, or 0 when the format has no whole-byte pixel stride
// there (tiled and other complex layouts).
std::size_t PackedRowBytes(const GstVideoInfo & info, guint plane)
{
  const GstVideoFormatInfo * finfo = info.finfo;
  if (GST_VIDEO_FORMAT_INFO_IS_TILED(finfo)) {
    return 0;
  }
  gint comps[GST_VIDEO_MAX_COMPONENTS];
  gst_video_format_info_component(finfo, plane, comps);
  if (comps[0] < 0) {
    return 0;
  }
  const gint pstride = GST_VIDEO_FORMAT_INFO_PSTRIDE(finfo, comps[0]);
  if (pstride <= 0) {
    return 0;
  }
  return static_cast<std::size_t>(GST_VIDEO_INFO_COMP_WIDTH(&info, comps[0])) *
         static_cast<std::size_t>(pstride);
}

std::size_t PlaneRows(const GstVideoInfo & info, guint plane)
{
  gint comps[GST_VIDEO_MAX_COMPONENTS];
  gst_video_format_info_component(info.finfo, plane, comps);
  return static_cast<std::size_t>(GST_VIDEO_INFO_COMP_HEIGHT(&info, comps[0]));
}

void CopyRows(
  std::uint8_t * dst, std::size_t dst_stride, const std::uint8_t * src, std::size_t src_stride,
  std::size_t row_bytes, std::size_t rows)
{
  if (dst_stride == row_bytes && src_stride == row_bytes) {
    std::memcpy(dst, src, row_bytes * rows);
    return;
  }
  for (std::size_t r = 0; r < rows; ++r) {
    std::memcpy(dst + r * dst_stride, src + r * src_stride, row_bytes);
    // Row padding is zeroed so that what the pipeline reads is always defined.
    std::memset(dst + r * dst_stride + row_bytes, 0, dst_stride - row_bytes);
  }
}

}  // namespace

RowLayout SinglePlaneLayout(const GstCaps * caps)
{
  RowLayout layout;
  GstVideoInfo info;
  if (
    caps == nullptr || !gst_video_info_from_caps(&info, caps) ||
    GST_VIDEO_INFO_N_PLANES(&info) != 1) {
    return layout;
  }
  layout.row_bytes = PackedRowBytes(info, 0);
  layout.rows = PlaneRows(info, 0);
  layout.gst_stride = static_cast<std::size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0));
  if (layout.gst_stride < layout.row_bytes) {
    layout.row_bytes = 0;
  }
  return layout;
}

BufferPtr FrameBuffer(
  const std::uint8_t * data, std::uint32_t size, const RowLayout & layout,
  const std::shared_ptr<const void> & owner)
{
  std::size_t src_stride = 0;
  if (layout.row_bytes != 0 && layout.rows != 0 && size % layout.rows == 0) {
    src_stride = size / layout.rows;
  }
  // Re-lay the rows only when the caller's row step differs from GStreamer's.
  const bool relay =
    src_stride >= layout.row_bytes && src_stride != layout.gst_stride && layout.row_bytes != 0;
  const std::size_t out_size = relay ? layout.gst_stride * layout.rows : size;
  if (!relay && owner && size != 0) {
    // The memory is only read; GStreamer calls the notify once with the last reference gone,
    // on whichever thread drops it.
    auto * held = new std::shared_ptr<const void>(owner);
    return BufferPtr(gst_buffer_new_wrapped_full(
      GST_MEMORY_FLAG_READONLY, const_cast<std::uint8_t *>(data), size, 0, size, held,
      [](gpointer held_owner) { delete static_cast<std::shared_ptr<const void> *>(held_owner); }));
  }

  BufferPtr buffer(gst_buffer_new_allocate(nullptr, out_size, nullptr));
  if (!buffer) {
    return nullptr;
  }
  GstMapInfo map;
  if (!gst_buffer_map(buffer.get(), &map, GST_MAP_WRITE)) {
    return nullptr;
  }
  if (relay) {
    CopyRows(map.data, layout.gst_stride, data, src_stride, layout.row_bytes, layout.rows);
  } else if (size != 0) {
    std::memcpy(map.data, data, size);
  }
  gst_buffer_unmap(buffer.get(), &map);
  return buffer;
}

bool PackedFrameSize(const GstVideoFrame & frame, std::size_t * size)
{
  const GstVideoInfo & info = frame.info;
  std::size_t total = 0;
  for (guint p = 0; p < GST_VIDEO_INFO_N_PLANES(&info); ++p) {
    const std::size_t row_bytes = PackedRowBytes(info, p);
    if (
      row_bytes == 0 ||
      row_bytes > static_cast<std::size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, p))) {
      return false;
    }
    total += row_bytes * PlaneRows(info, p);
  }
  *size = total;
  return true;
}

void CopyPacked(const GstVideoFrame & frame, std::uint8_t * dst)
{
  const GstVideoInfo & info = frame.info;
  for (guint p = 0; p < GST_VIDEO_INFO_N_PLANES(&info); ++p) {
    const std::size_t row_bytes = PackedRowBytes(info, p);
    const std::size_t rows = PlaneRows(info, p);
    CopyRows(
      dst, row_bytes, static_cast<const std::uint8_t *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, p)),
      static_cast<std::size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, p)), row_bytes, rows);
    dst += row_bytes * rows;
  }
}

}  // namespace detail
}  // namespace kestrova_h264
