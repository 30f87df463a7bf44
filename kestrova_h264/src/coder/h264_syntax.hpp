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

// The syntax of the H.264 units that the stream scanning reads: RBSP extraction, a bit reader
// that checks every value against its range, and the SPS, PPS, slice header and SEI fields that
// keyframe and reference-chain decisions need. Private to the coding library.

#ifndef H264_SYNTAX_HPP_
#define H264_SYNTAX_HPP_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "kestrova_h264/h264_scan.hpp"

namespace kestrova_h264
{
namespace detail
{

constexpr int kNalSlice = 1;
constexpr int kNalIdrSlice = 5;
constexpr int kNalSei = 6;
constexpr int kNalSps = 7;
constexpr int kNalPps = 8;
constexpr int kNalAud = 9;
constexpr int kNalEndOfSequence = 10;
constexpr int kNalEndOfStream = 11;
constexpr int kNalFiller = 12;
constexpr int kSeiRecoveryPoint = 6;

// Parameter sets are small (a slice group map of an 8K picture needs about 50 KiB); a slice
// header ends within its first few hundred bytes even with weighted prediction tables.
constexpr std::size_t kMaxParameterSetBytes = 64 * 1024;
constexpr std::size_t kMaxSliceHeaderBytes = 4096;
constexpr std::size_t kMaxSeiBytes = 64 * 1024;

// The payload of a NAL unit (header byte excluded) with the emulation prevention undone
// (00 00 03 -> 00 00), at most `limit` bytes of it; `cut` tells that the unit was longer.
struct Rbsp
{
  std::vector<std::uint8_t> bytes;
  bool cut = false;
};

Rbsp Unescape(const std::uint8_t * nal, std::size_t size, std::size_t limit);

// Bits of an RBSP, most significant first. Reading past the end gives zeros and sets
// exhausted(); a value read with a range outside it sets out_of_range().
class BitReader
{
public:
  explicit BitReader(const std::vector<std::uint8_t> & bytes) : bytes_(bytes) {}

  std::uint32_t Bits(int count)
  {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      if (bit_ >= bytes_.size() * 8) {
        exhausted_ = true;
        return 0;
      }
      value = (value << 1) | ((bytes_[bit_ / 8] >> (7 - bit_ % 8)) & 1u);
      ++bit_;
    }
    return value;
  }

  bool Flag() { return Bits(1) != 0; }

  // Exp-Golomb code, unsigned, at most `max` (H.264 never codes more than 32 bits).
  std::uint32_t Ue(std::uint32_t max = 0xFFFFFFFEu)
  {
    int zeros = 0;
    while (!exhausted_ && Bits(1) == 0) {
      if (++zeros > 31) {
        out_of_range_ = true;
        return 0;
      }
    }
    if (exhausted_) {
      return 0;
    }
    const std::uint64_t value = ((std::uint64_t{1} << zeros) - 1) + Bits(zeros);
    if (exhausted_ || value > max) {
      out_of_range_ = out_of_range_ || !exhausted_;
      return 0;
    }
    return static_cast<std::uint32_t>(value);
  }

  // Exp-Golomb code, signed, within [min, max].
  std::int32_t Se(std::int32_t min, std::int32_t max)
  {
    const std::uint32_t code = Ue();
    const std::int64_t value =
      (code & 1) ? (std::int64_t{code} + 1) / 2 : -(std::int64_t{code} / 2);
    if (!ok() || value < min || value > max) {
      out_of_range_ = out_of_range_ || !exhausted_;
      return 0;
    }
    return static_cast<std::int32_t>(value);
  }

  // Marks a value that breaks a rule of H.264 beyond its own range.
  void Reject() { out_of_range_ = true; }

  bool ok() const { return !exhausted_ && !out_of_range_; }
  bool exhausted() const { return exhausted_; }
  bool out_of_range() const { return out_of_range_; }

private:
  const std::vector<std::uint8_t> & bytes_;
  std::size_t bit_ = 0;
  bool exhausted_ = false;
  bool out_of_range_ = false;
};

// The header of a slice as far as dec_ref_pic_marking, which tells a memory management
// operation 5 (all references dropped, frame_num restarting at 0).
struct SliceHeader
{
  std::uint32_t frame_num = 0;
  bool resets_frame_num = false;
};

/// Reads an SPS (header byte excluded in `rbsp`); `*id` is set and `*id_read` is true once the
/// id has been read, even when a later field is out of range.
ReferenceChain::Sps ParseSps(const Rbsp & rbsp, std::uint32_t * id, bool * id_read);
/// Reads a PPS; `*id` and `*id_read` as for ParseSps.
ReferenceChain::Pps ParsePps(const Rbsp & rbsp, std::uint32_t * id, bool * id_read);
/// Reads a slice header after first_mb_in_slice, slice_type and pic_parameter_set_id, as far as
/// dec_ref_pic_marking.
SliceHeader ParseSliceRest(
  BitReader & bits, const ReferenceChain::Sps & sps, const ReferenceChain::Pps & pps,
  std::uint32_t slice_type, bool idr, bool reference);
/// A NAL unit header with the forbidden bit clear, a type H.264 defines, and a nal_ref_idc that
/// the type allows.
bool WellFormedNalHeader(std::uint8_t header);
/// Whether one SEI NAL unit (header byte included) holds a well-formed recovery point message.
bool SeiHasRecoveryPoint(const std::uint8_t * nal, std::size_t size);

/// Calls `visit` with each NAL unit of `data` in `framing` until it returns false. Returns false
/// when the data is not in the framing (nothing visited for length-prefixed data).
using NalVisitor = std::function<bool(const std::uint8_t * nal, std::size_t size)>;
bool ForEachNal(
  const std::uint8_t * data, std::size_t size, Framing framing, const NalVisitor & visit);
/// How a frame of an undecided stream is read when it does not show its framing: as a byte
/// stream when it begins with a start code, else as 4-byte length-prefixed units.
Framing GuessFraming(const std::uint8_t * data, std::size_t size);

}  // namespace detail
}  // namespace kestrova_h264

#endif  // H264_SYNTAX_HPP_
