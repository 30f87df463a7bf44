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

// Hand-made H.264: syntax elements written bit by bit into NAL units, and the two framings of an
// access unit, so that tests can give a stream exactly the field values a case needs.

#ifndef CODER__H264_WRITER_HPP_
#define CODER__H264_WRITER_HPP_

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "bit_writer.hpp"

namespace kestrova_h264
{
namespace test
{

using Bytes = std::vector<std::uint8_t>;

using detail::BitWriter;

/// An Annex B unit: start code (4 bytes, or 3 with `long_start` false) and `bytes`.
Bytes Nal(std::initializer_list<std::uint8_t> bytes, bool long_start = true);
/// Start code plus unit.
Bytes AnnexB(const Bytes & unit);
/// The parts one after the other.
Bytes Cat(std::initializer_list<Bytes> parts);
/// Each unit after its 4-byte big-endian length.
Bytes LengthPrefixed(std::initializer_list<Bytes> units);

/// Field values of a small Baseline stream: one 64x48 picture, pic_order_cnt_type 2, one
/// reference frame. A test changes the fields its case is about.
struct StreamFields
{
  std::uint32_t profile = 66;
  std::uint64_t sps_id = 0;
  std::uint64_t log2_max_frame_num_minus4 = 0;
  std::uint64_t pic_order_cnt_type = 2;
  std::uint64_t poc_cycle = 0;  // frames in the pic_order_cnt_type 1 cycle
  bool gaps_allowed = false;
  std::uint64_t pps_id = 0;
};

/// The SPS and PPS of `fields`.
Bytes Sps(const StreamFields & fields);
Bytes Pps(const StreamFields & fields);
/// A slice NAL unit of the stream: an IDR picture (frame_num 0) or a P picture with
/// `frame_num`; `reference` sets nal_ref_idc; `reset` adds memory_management_control_operation
/// 5 to a reference P picture.
Bytes Slice(
  const StreamFields & fields, bool idr, std::uint32_t frame_num, bool reference = true,
  bool reset = false);

}  // namespace test
}  // namespace kestrova_h264

#endif  // CODER__H264_WRITER_HPP_
