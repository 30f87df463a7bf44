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

// Writes the uniform mid-grey H.264 stream of uniform_stream.hpp.

#include "uniform_stream.hpp"

#include <cstddef>

#include "bit_writer.hpp"

namespace kestrova_h264
{
namespace detail
{

namespace
{

constexpr int kMaxSide = 16384;
// log2_max_frame_num_minus4 0: frame_num counts modulo 16.
constexpr std::uint32_t kFrameNumBits = 4;

// The lowest level whose largest frame holds `macroblocks` (H.264 table A-1, MaxFS); beyond
// level 6.2's the stream still decodes in software decoders, which do not check it.
std::uint32_t LevelFor(std::uint64_t macroblocks)
{
  struct Level
  {
    std::uint32_t idc;
    std::uint64_t max_frame_size;
  };
  constexpr Level kLevels[] = {{31, 3600}, {40, 8192}, {50, 22080}, {51, 36864}, {60, 139264}};
  for (const Level & level : kLevels) {
    if (macroblocks <= level.max_frame_size) {
      return level.idc;
    }
  }
  return 62;
}

void Append(std::vector<std::uint8_t> * out, const std::vector<std::uint8_t> & nal)
{
  out->insert(out->end(), {0, 0, 0, 1});
  out->insert(out->end(), nal.begin(), nal.end());
}

std::vector<std::uint8_t> Sps(int width, int height)
{
  const std::uint32_t mb_width = (static_cast<std::uint32_t>(width) + 15) / 16;
  const std::uint32_t mb_height = (static_cast<std::uint32_t>(height) + 15) / 16;
  BitWriter w;
  // profile_idc 66 with constraint_set0 and constraint_set1: Constrained Baseline.
  w.Bits(66, 8).Bits(0xC0, 8).Bits(LevelFor(std::uint64_t{mb_width} * mb_height), 8);
  w.Ue(kUniformSpsId).Ue(kFrameNumBits - 4);
  w.Ue(2);              // pic_order_cnt_type 2: output order is decoding order
  w.Ue(1).Flag(false);  // one reference frame, no gaps in frame_num
  w.Ue(mb_width - 1).Ue(mb_height - 1);
  w.Flag(true).Flag(true);  // frames only, direct_8x8_inference
  // Cropping counts pairs of pixels in 4:2:0.
  const std::uint32_t crop_right = (mb_width * 16 - static_cast<std::uint32_t>(width)) / 2;
  const std::uint32_t crop_bottom = (mb_height * 16 - static_cast<std::uint32_t>(height)) / 2;
  w.Flag(crop_right != 0 || crop_bottom != 0);
  if (crop_right != 0 || crop_bottom != 0) {
    w.Ue(0).Ue(crop_right).Ue(0).Ue(crop_bottom);
  }
  // VUI with only the bitstream restriction: no frame is reordered, so every picture leaves the
  // decoder as soon as it is decoded.
  w.Flag(true);
  w.Flag(false).Flag(false).Flag(false).Flag(false);  // aspect, overscan, signal type, chroma
  w.Flag(false).Flag(false).Flag(false).Flag(false);  // timing, NAL HRD, VCL HRD, pic_struct
  w.Flag(true).Flag(true).Ue(0).Ue(0).Ue(15).Ue(15);  // restriction; vectors over the edges
  w.Ue(0).Ue(1);  // max_num_reorder_frames, max_dec_frame_buffering
  return w.Nal(0x67);
}

std::vector<std::uint8_t> Pps()
{
  BitWriter w;
  w.Ue(kUniformPpsId).Ue(kUniformSpsId);
  w.Flag(false).Flag(false).Ue(0);       // CAVLC, no field order, one slice group
  w.Ue(0).Ue(0).Flag(false).Bits(0, 2);  // one reference, no weighted prediction
  w.Se(0).Se(0).Se(0);                   // QP 26, chroma offset 0
  w.Flag(true).Flag(false).Flag(false);  // deblocking control present; no constrained intra
  return w.Nal(0x68);
}

// The slice header up to and including the deblocking control, which turns the filter off
// (there is nothing to filter in a uniform picture).
void SliceHeader(BitWriter * w, bool idr, std::uint32_t frame_num)
{
  w->Ue(0).Ue(idr ? 7 : 5).Ue(kUniformPpsId);  // first macroblock; I or P for the whole picture
  w->Bits(frame_num, kFrameNumBits);
  if (idr) {
    w->Ue(0);                    // idr_pic_id
    w->Flag(false).Flag(false);  // keep earlier pictures' output; short-term reference
  } else {
    w->Flag(false).Flag(false);  // default reference count; list not modified
    w->Flag(false);              // sliding window reference marking
  }
  w->Se(0).Ue(1);  // slice_qp_delta; deblocking filter off
}

}  // namespace

std::vector<std::vector<std::uint8_t>> UniformPictureStream(int width, int height, int frames)
{
  if (
    width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || width % 2 != 0 ||
    height % 2 != 0 || frames < 1) {
    return {};
  }
  const std::size_t macroblocks =
    static_cast<std::size_t>((width + 15) / 16) * static_cast<std::size_t>((height + 15) / 16);
  std::vector<std::vector<std::uint8_t>> units;

  BitWriter idr;
  SliceHeader(&idr, true, 0);
  // Each macroblock: mb_type 3 (intra 16x16, DC prediction, no coded luma or chroma blocks),
  // chroma DC prediction, mb_qp_delta 0, and the luma DC block's coeff_token for no
  // coefficients. With nothing around it, DC prediction gives 128.
  for (std::size_t i = 0; i < macroblocks; ++i) {
    idr.Ue(3).Ue(0).Se(0).Bits(1, 1);
  }
  std::vector<std::uint8_t> first;
  Append(&first, Sps(width, height));
  Append(&first, Pps());
  Append(&first, idr.Nal(0x65));
  units.push_back(std::move(first));

  for (int n = 1; n < frames; ++n) {
    BitWriter skip;
    SliceHeader(&skip, false, static_cast<std::uint32_t>(n) % (1u << kFrameNumBits));
    skip.Ue(macroblocks);  // mb_skip_run: every macroblock copies the reference
    std::vector<std::uint8_t> unit;
    Append(&unit, skip.Nal(0x41));
    units.push_back(std::move(unit));
  }
  return units;
}

}  // namespace detail
}  // namespace kestrova_h264
