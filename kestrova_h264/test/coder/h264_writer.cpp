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

// Hand-made H.264 for the tests (see h264_writer.hpp).

#include "h264_writer.hpp"

namespace kestrova_h264
{
namespace test
{

Bytes Nal(std::initializer_list<std::uint8_t> bytes, bool long_start)
{
  Bytes out = long_start ? Bytes{0, 0, 0, 1} : Bytes{0, 0, 1};
  out.insert(out.end(), bytes);
  return out;
}

Bytes AnnexB(const Bytes & unit)
{
  Bytes out{0, 0, 0, 1};
  out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
  Bytes out;
  for (const Bytes & p : parts) {
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

Bytes LengthPrefixed(std::initializer_list<Bytes> units)
{
  Bytes out;
  for (const Bytes & u : units) {
    const auto n = static_cast<std::uint32_t>(u.size());
    out.insert(
      out.end(), {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                  static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

Bytes Sps(const StreamFields & f)
{
  BitWriter w;
  w.Bits(f.profile, 8).Bits(0xC0, 8).Bits(30, 8).Ue(f.sps_id);
  if (f.profile == 100) {
    w.Ue(1).Ue(0).Ue(0).Flag(false).Flag(false);  // 4:2:0, 8 bits, no scaling matrices
  }
  w.Ue(f.log2_max_frame_num_minus4).Ue(f.pic_order_cnt_type);
  if (f.pic_order_cnt_type == 0) {
    w.Ue(2);  // log2_max_pic_order_cnt_lsb_minus4
  } else if (f.pic_order_cnt_type == 1) {
    w.Flag(true).Se(0).Se(0).Ue(f.poc_cycle);
    for (std::uint64_t i = 0; i < f.poc_cycle && i < 300; ++i) {
      w.Se(2);
    }
  }
  w.Ue(1).Flag(f.gaps_allowed);                                 // max_num_ref_frames
  w.Ue(3).Ue(2).Flag(true).Flag(true).Flag(false).Flag(false);  // 4x3 macroblocks, no VUI
  return w.Nal(0x67);
}

Bytes Pps(const StreamFields & f)
{
  BitWriter w;
  w.Ue(f.pps_id).Ue(f.sps_id).Flag(false).Flag(false).Ue(0);  // CAVLC, one slice group
  w.Ue(0).Ue(0).Flag(false).Bits(0, 2);  // one reference each way, no weighted prediction
  w.Se(0).Se(0).Se(0).Flag(true).Flag(false).Flag(false);
  return w.Nal(0x68);
}

Bytes Slice(const StreamFields & f, bool idr, std::uint32_t frame_num, bool reference, bool reset)
{
  BitWriter w;
  w.Ue(0).Ue(idr ? 7 : 5).Ue(f.pps_id);  // first macroblock, I or P for the whole picture
  w.Bits(frame_num, static_cast<int>(f.log2_max_frame_num_minus4 + 4));
  if (idr) {
    w.Ue(0);  // idr_pic_id
  }
  if (f.pic_order_cnt_type == 0) {
    w.Bits(frame_num * 2, 6);
  }
  if (!idr) {
    w.Flag(false).Flag(false);  // no override of reference counts, no list modification
  }
  if (reference) {
    if (idr) {
      w.Flag(false).Flag(false);
    } else if (reset) {
      w.Flag(true).Ue(5).Ue(0);  // adaptive marking: operation 5, end
    } else {
      w.Flag(false);
    }
  }
  w.Se(0).Bits(0x2A5, 10);  // slice_qp_delta, then a little slice data
  const std::uint8_t header = static_cast<std::uint8_t>((reference ? 0x60 : 0x00) | (idr ? 5 : 1));
  return w.Nal(header);
}

}  // namespace test
}  // namespace kestrova_h264
