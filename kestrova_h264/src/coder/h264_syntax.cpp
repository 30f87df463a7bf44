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

// Reading the H.264 units that the stream scanning needs, each field within its range (see
// h264_syntax.hpp).

#include "h264_syntax.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrova_h264
{
namespace detail
{

namespace
{

using Sps = ReferenceChain::Sps;
using Pps = ReferenceChain::Pps;

}  // namespace

Rbsp Unescape(const std::uint8_t * nal, std::size_t size, std::size_t limit)
{
  Rbsp rbsp;
  rbsp.bytes.reserve(size < limit ? size : limit);
  int zeros = 0;
  std::size_t i = 1;
  for (; i < size && rbsp.bytes.size() < limit; ++i) {
    if (zeros >= 2 && nal[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = nal[i] == 0 ? zeros + 1 : 0;
    rbsp.bytes.push_back(nal[i]);
  }
  rbsp.cut = i < size;
  return rbsp;
}

namespace
{

// Profiles whose SPS carries chroma format, bit depths and scaling matrices.
bool HasChromaInfo(std::uint32_t profile)
{
  switch (profile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
      return true;
    default:
      return false;
  }
}

// Skips one scaling list of `size` coefficients; each delta is within -128..127.
void SkipScalingList(BitReader & bits, int size)
{
  int last = 8;
  int next = 8;
  for (int j = 0; j < size && bits.ok(); ++j) {
    if (next != 0) {
      next = (last + bits.Se(-128, 127) + 256) % 256;
    }
    last = next == 0 ? last : next;
  }
}

}  // namespace

// Reads an SPS (header byte excluded in `rbsp`); `*id` is set once it has been read, even when
// a later field is out of range.
Sps ParseSps(const Rbsp & rbsp, std::uint32_t * id, bool * id_read)
{
  BitReader bits(rbsp.bytes);
  Sps sps;
  const std::uint32_t profile = bits.Bits(8);
  bits.Bits(16);  // constraint flags, level
  *id = bits.Ue(31);
  *id_read = bits.ok();
  if (HasChromaInfo(profile)) {
    sps.chroma_format_idc = bits.Ue(3);
    if (sps.chroma_format_idc == 3) {
      sps.separate_colour_planes = bits.Flag();
    }
    bits.Ue(6);         // bit_depth_luma_minus8
    bits.Ue(6);         // bit_depth_chroma_minus8
    bits.Flag();        // qpprime_y_zero_transform_bypass
    if (bits.Flag()) {  // scaling matrices
      for (int i = 0; i < (sps.chroma_format_idc != 3 ? 8 : 12) && bits.ok(); ++i) {
        if (bits.Flag()) {
          SkipScalingList(bits, i < 6 ? 16 : 64);
        }
      }
    }
  }
  sps.log2_max_frame_num = bits.Ue(12) + 4;
  sps.pic_order_cnt_type = bits.Ue(2);
  if (sps.pic_order_cnt_type == 0) {
    sps.log2_max_pic_order_cnt_lsb = bits.Ue(12) + 4;
  } else if (sps.pic_order_cnt_type == 1) {
    constexpr std::int32_t kOffsetLimit = 0x7FFFFFFF;
    sps.delta_pic_order_always_zero = bits.Flag();
    bits.Se(-kOffsetLimit, kOffsetLimit);  // offset_for_non_ref_pic
    bits.Se(-kOffsetLimit, kOffsetLimit);  // offset_for_top_to_bottom_field
    const std::uint32_t cycle = bits.Ue(255);
    for (std::uint32_t i = 0; i < cycle && bits.ok(); ++i) {
      bits.Se(-kOffsetLimit, kOffsetLimit);
    }
  }
  bits.Ue(16);  // max_num_ref_frames
  sps.gaps_allowed = bits.Flag();
  const std::uint64_t width_mbs = std::uint64_t{bits.Ue()} + 1;
  const std::uint64_t height_map_units = std::uint64_t{bits.Ue()} + 1;
  sps.frame_mbs_only = bits.Flag();
  sps.frame_size_in_mbs = width_mbs * height_map_units * (sps.frame_mbs_only ? 1 : 2);
  sps.valid = bits.ok();
  return sps;
}

// Reads a PPS; `*id` and `*id_read` as for ParseSps.
Pps ParsePps(const Rbsp & rbsp, std::uint32_t * id, bool * id_read)
{
  BitReader bits(rbsp.bytes);
  Pps pps;
  *id = bits.Ue(255);
  *id_read = bits.ok();
  pps.sps_id = bits.Ue(31);
  bits.Flag();  // entropy_coding_mode
  pps.bottom_field_pic_order_present = bits.Flag();
  const std::uint32_t slice_groups = bits.Ue(7) + 1;
  if (slice_groups > 1 && bits.ok()) {
    const std::uint32_t map_type = bits.Ue(6);
    if (map_type == 0) {
      for (std::uint32_t i = 0; i < slice_groups && bits.ok(); ++i) {
        bits.Ue();  // run_length_minus1
      }
    } else if (map_type == 2) {
      for (std::uint32_t i = 0; i + 1 < slice_groups && bits.ok(); ++i) {
        bits.Ue();  // top_left
        bits.Ue();  // bottom_right
      }
    } else if (map_type >= 3 && map_type <= 5) {
      bits.Flag();  // slice_group_change_direction
      bits.Ue();    // slice_group_change_rate_minus1
    } else if (map_type == 6) {
      int id_bits = 0;
      while ((1u << id_bits) < slice_groups) {
        ++id_bits;
      }
      // At most one map unit per bit of the parameter set: a longer map cannot be there.
      const std::uint32_t units = bits.Ue(kMaxParameterSetBytes * 8);
      for (std::uint32_t i = 0; i <= units && bits.ok(); ++i) {
        bits.Bits(id_bits);
      }
    }
  }
  pps.num_ref_idx_default[0] = bits.Ue(31) + 1;
  pps.num_ref_idx_default[1] = bits.Ue(31) + 1;
  pps.weighted_pred = bits.Flag();
  pps.weighted_bipred_idc = bits.Bits(2);
  if (pps.weighted_bipred_idc > 2) {
    bits.Reject();
  }
  bits.Se(-(26 + 6 * 6), 25);  // pic_init_qp_minus26, widest for 14-bit video
  bits.Se(-26, 25);            // pic_init_qs_minus26
  bits.Se(-12, 12);            // chroma_qp_index_offset
  bits.Flag();                 // deblocking_filter_control_present
  bits.Flag();                 // constrained_intra_pred
  pps.redundant_pic_cnt_present = bits.Flag();
  pps.valid = bits.ok();
  return pps;
}

namespace
{

// Skips ref_pic_list_modification for one list.
void SkipListModification(BitReader & bits)
{
  if (!bits.Flag()) {
    return;
  }
  // One operation per reference index, plus the end mark.
  for (int n = 0; n <= 33; ++n) {
    const std::uint32_t idc = bits.Ue(3);
    if (!bits.ok() || idc == 3) {
      return;
    }
    bits.Ue();  // abs_diff_pic_num_minus1 or long_term_pic_num
  }
  bits.Reject();
}

void SkipWeights(BitReader & bits, std::uint32_t count, bool chroma)
{
  for (std::uint32_t i = 0; i < count && bits.ok(); ++i) {
    if (bits.Flag()) {
      bits.Se(-128, 127);  // luma weight
      bits.Se(-128, 127);  // luma offset
    }
    if (chroma && bits.Flag()) {
      for (int j = 0; j < 4; ++j) {
        bits.Se(-128, 127);  // two chroma weights and offsets
      }
    }
  }
}

// The slice header from colour_plane_id to redundant_pic_cnt: returns frame_num, after which
// the fields up to the reference lists are read past (an IDR picture's frame_num must be 0).
std::uint32_t ReadFrameNum(BitReader & bits, const Sps & sps, const Pps & pps, bool idr)
{
  if (sps.separate_colour_planes) {
    bits.Bits(2);  // colour_plane_id
  }
  const std::uint32_t frame_num = bits.Bits(static_cast<int>(sps.log2_max_frame_num));
  if (idr && frame_num != 0) {
    bits.Reject();
  }
  bool field = false;
  if (!sps.frame_mbs_only) {
    field = bits.Flag();
    if (field) {
      bits.Flag();  // bottom_field
    }
  }
  if (idr) {
    bits.Ue(65535);  // idr_pic_id
  }
  constexpr std::int32_t kDeltaLimit = 0x7FFFFFFF;
  if (sps.pic_order_cnt_type == 0) {
    bits.Bits(static_cast<int>(sps.log2_max_pic_order_cnt_lsb));
    if (pps.bottom_field_pic_order_present && !field) {
      bits.Se(-kDeltaLimit, kDeltaLimit);
    }
  } else if (sps.pic_order_cnt_type == 1 && !sps.delta_pic_order_always_zero) {
    bits.Se(-kDeltaLimit, kDeltaLimit);
    if (pps.bottom_field_pic_order_present && !field) {
      bits.Se(-kDeltaLimit, kDeltaLimit);
    }
  }
  if (pps.redundant_pic_cnt_present) {
    bits.Ue(127);
  }
  return frame_num;
}

// Reads past the reference list fields of a slice of `kind` (slice_type % 5: 0 P, 1 B, 2 I,
// 3 SP, 4 SI): the active reference counts, the list modifications and the weight table.
void SkipReferenceLists(BitReader & bits, const Sps & sps, const Pps & pps, std::uint32_t kind)
{
  const bool b = kind == 1;
  const bool p = kind == 0 || kind == 3;
  if (b) {
    bits.Flag();  // direct_spatial_mv_pred
  }
  std::uint32_t refs[2] = {pps.num_ref_idx_default[0], pps.num_ref_idx_default[1]};
  if (p || b) {
    if (bits.Flag()) {  // num_ref_idx_active_override
      refs[0] = bits.Ue(31) + 1;
      if (b) {
        refs[1] = bits.Ue(31) + 1;
      }
    }
  }
  if (kind != 2 && kind != 4) {
    SkipListModification(bits);
  }
  if (b) {
    SkipListModification(bits);
  }
  if ((pps.weighted_pred && p) || (pps.weighted_bipred_idc == 1 && b)) {
    const bool chroma = !sps.separate_colour_planes && sps.chroma_format_idc != 0;
    bits.Ue(7);  // luma_log2_weight_denom
    if (chroma) {
      bits.Ue(7);  // chroma_log2_weight_denom
    }
    SkipWeights(bits, refs[0], chroma);
    if (b) {
      SkipWeights(bits, refs[1], chroma);
    }
  }
}

// Reads the reference picture marking of a reference slice; true when it holds memory
// management operation 5, which restarts frame_num.
bool ReadReferenceMarking(BitReader & bits, bool idr)
{
  if (idr) {
    bits.Bits(2);  // no_output_of_prior_pics, long_term_reference
    return false;
  }
  if (!bits.Flag()) {  // adaptive_ref_pic_marking_mode
    return false;
  }
  bool resets_frame_num = false;
  // At most one operation of each kind per reference frame, plus the end mark.
  int n = 0;
  for (; n < 100; ++n) {
    const std::uint32_t operation = bits.Ue(6);
    if (!bits.ok() || operation == 0) {
      break;
    }
    if (operation == 1 || operation == 3) {
      bits.Ue();  // difference_of_pic_nums_minus1
    }
    if (operation == 2) {
      bits.Ue();  // long_term_pic_num
    }
    if (operation == 3 || operation == 6) {
      bits.Ue(15);  // long_term_frame_idx
    }
    if (operation == 4) {
      bits.Ue(16);  // max_long_term_frame_idx_plus1
    }
    resets_frame_num = resets_frame_num || operation == 5;
  }
  if (n == 100) {
    bits.Reject();
  }
  return resets_frame_num;
}

}  // namespace

// Reads a slice header after first_mb_in_slice, slice_type and pic_parameter_set_id.
SliceHeader ParseSliceRest(
  BitReader & bits, const Sps & sps, const Pps & pps, std::uint32_t slice_type, bool idr,
  bool reference)
{
  SliceHeader header;
  header.frame_num = ReadFrameNum(bits, sps, pps, idr);
  SkipReferenceLists(bits, sps, pps, slice_type % 5);
  if (reference) {
    header.resets_frame_num = ReadReferenceMarking(bits, idr);
  }
  return header;
}

bool WellFormedNalHeader(std::uint8_t header)
{
  const int type = header & 0x1F;
  const bool reference = (header & 0x60) != 0;
  if ((header & 0x80) != 0 || type == 0 || type >= 24) {
    return false;
  }
  switch (type) {
    case kNalIdrSlice:
    case kNalSps:
    case kNalPps:
      return reference;
    case kNalSei:
    case kNalAud:
    case kNalEndOfSequence:
    case kNalEndOfStream:
    case kNalFiller:
      return !reference;
    default:
      return true;
  }
}

// Whether one SEI NAL unit (header byte included) holds a well-formed recovery point message.
bool SeiHasRecoveryPoint(const std::uint8_t * nal, std::size_t size)
{
  const Rbsp rbsp = Unescape(nal, size, kMaxSeiBytes);
  const std::vector<std::uint8_t> & bytes = rbsp.bytes;
  std::size_t pos = 0;
  // A payload type or size: a run of 0xFF bytes (255 each) plus a last byte.
  auto read_value = [&](std::size_t * value) {
    *value = 0;
    while (pos < bytes.size() && bytes[pos] == 0xFF) {
      *value += 255;
      ++pos;
    }
    if (pos >= bytes.size()) {
      return false;
    }
    *value += bytes[pos++];
    return true;
  };
  // Messages follow each other until the rbsp trailing bits (0x80).
  while (pos < bytes.size() && bytes[pos] != 0x80) {
    std::size_t type = 0;
    std::size_t payload = 0;
    if (!read_value(&type) || !read_value(&payload) || payload > bytes.size() - pos) {
      return false;
    }
    if (type == kSeiRecoveryPoint) {
      // recovery_frame_cnt, exact_match, broken_link, changing_slice_group_idc: the payload
      // must hold all four.
      const std::vector<std::uint8_t> message(
        bytes.begin() + static_cast<std::ptrdiff_t>(pos),
        bytes.begin() + static_cast<std::ptrdiff_t>(pos + payload));
      BitReader bits(message);
      bits.Ue(65535);
      bits.Bits(2);
      if (bits.Bits(2) > 2) {
        bits.Reject();
      }
      return bits.ok();
    }
    pos += payload;
  }
  return false;
}

}  // namespace detail
}  // namespace kestrova_h264
