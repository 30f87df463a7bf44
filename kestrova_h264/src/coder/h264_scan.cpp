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

// Finds out whether an encoded frame can start decoding (its NAL unit headers), and whether it
// continues the frames before it (frame_num of its first slice). A decoder that has not seen a
// keyframe, or has lost a frame that later ones refer to, skips frames until the next keyframe
// instead of decoding them into wrong pictures.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "kestrova_h264/coder.hpp"

namespace kestrova_h264
{

namespace
{

constexpr int kNalSlice = 1;
constexpr int kNalIdrSlice = 5;
constexpr int kNalSps = 7;
constexpr int kNalPps = 8;
constexpr int kNalSei = 6;
constexpr int kSeiRecoveryPoint = 6;
// SEI payloads are small; a message beyond this is not looked at.
constexpr std::size_t kMaxSeiBytes = 1 << 16;

// The payload of a NAL unit (header byte excluded) with the emulation prevention undone
// (00 00 03 -> 00 00), at most `limit` bytes of it.
std::vector<std::uint8_t> Rbsp(const std::uint8_t * nal, std::size_t size, std::size_t limit)
{
  std::vector<std::uint8_t> rbsp;
  rbsp.reserve(size < limit ? size : limit);
  int zeros = 0;
  for (std::size_t i = 1; i < size && rbsp.size() < limit; ++i) {
    if (zeros >= 2 && nal[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = nal[i] == 0 ? zeros + 1 : 0;
    rbsp.push_back(nal[i]);
  }
  return rbsp;
}

// Whether one SEI NAL unit (header byte included) holds a recovery point message.
bool SeiHasRecoveryPoint(const std::uint8_t * nal, std::size_t size)
{
  const std::vector<std::uint8_t> rbsp = Rbsp(nal, size, kMaxSeiBytes);
  std::size_t pos = 0;
  // A payload type or size: a run of 0xFF bytes (255 each) plus a last byte.
  auto read_value = [&](std::size_t * value) {
      *value = 0;
      while (pos < rbsp.size() && rbsp[pos] == 0xFF) {
        *value += 255;
        ++pos;
      }
      if (pos >= rbsp.size()) {
        return false;
      }
      *value += rbsp[pos++];
      return true;
    };
  // Messages follow each other until the rbsp trailing bits (0x80).
  while (pos < rbsp.size() && rbsp[pos] != 0x80) {
    std::size_t type = 0;
    std::size_t payload = 0;
    if (!read_value(&type) || !read_value(&payload)) {
      return false;
    }
    if (type == kSeiRecoveryPoint) {
      return true;
    }
    pos += payload;
  }
  return false;
}

bool IsKeyNal(const std::uint8_t * nal, std::size_t size)
{
  if (size == 0 || (nal[0] & 0x80) != 0) {
    return false;
  }
  const int type = nal[0] & 0x1F;
  return type == kNalIdrSlice || (type == kNalSei && SeiHasRecoveryPoint(nal, size));
}

// Calls `visit` with each NAL unit of `data` until it returns false. Returns false when the data
// is in neither framing: Annex B (start codes 00 00 01 or 00 00 00 01) or AVC (4-byte
// big-endian lengths that cover the data exactly).
using NalVisitor = std::function<bool(const std::uint8_t * nal, std::size_t size)>;

bool ForEachNalInByteStream(const std::uint8_t * data, std::size_t size, const NalVisitor & visit)
{
  std::size_t i = 0;
  while (i < size && data[i] == 0) {
    ++i;
  }
  if (i < 2 || i >= size || data[i] != 1) {
    return false;
  }
  std::size_t start = i + 1;
  while (start < size) {
    // The next start code ends this NAL unit; its leading zeros are not part of it.
    std::size_t end = start;
    std::size_t next = size;
    // memchr finds the candidate 01 bytes quickly: frames of several megabytes are scanned
    // for every message.
    for (std::size_t k = start + 2; k < size; ) {
      const void * one = std::memchr(data + k, 1, size - k);
      if (one == nullptr) {
        break;
      }
      k = static_cast<std::size_t>(static_cast<const std::uint8_t *>(one) - data);
      if (data[k - 1] == 0 && data[k - 2] == 0) {
        end = k - 2;
        next = k + 1;
        break;
      }
      ++k;
    }
    if (next == size) {
      end = size;
    }
    while (end > start && data[end - 1] == 0 && next != size) {
      --end;
    }
    if (!visit(data + start, end - start)) {
      return true;
    }
    start = next;
  }
  return true;
}

bool ForEachNalLengthPrefixed(
  const std::uint8_t * data, std::size_t size, const NalVisitor & visit)
{
  // The framing is checked in full before any unit is visited.
  std::size_t pos = 0;
  while (pos < size) {
    if (size - pos < 4) {
      return false;
    }
    const std::size_t length = (std::size_t{data[pos]} << 24) |
      (std::size_t{data[pos + 1]} << 16) | (std::size_t{data[pos + 2]} << 8) | data[pos + 3];
    pos += 4;
    if (length == 0 || length > size - pos) {
      return false;
    }
    pos += length;
  }
  for (pos = 0; pos < size; ) {
    const std::size_t length = (std::size_t{data[pos]} << 24) |
      (std::size_t{data[pos + 1]} << 16) | (std::size_t{data[pos + 2]} << 8) | data[pos + 3];
    if (!visit(data + pos + 4, length)) {
      break;
    }
    pos += 4 + length;
  }
  return true;
}

bool ForEachNal(const std::uint8_t * data, std::size_t size, const NalVisitor & visit)
{
  return data != nullptr && size != 0 &&
         (ForEachNalInByteStream(data, size, visit) || ForEachNalLengthPrefixed(data, size, visit));
}

// Bits of an RBSP, most significant first. Reading past the end gives zeros and clears ok().
class BitReader
{
public:
  explicit BitReader(std::vector<std::uint8_t> bytes)
  : bytes_(std::move(bytes)) {}

  std::uint32_t Bits(int count)
  {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      if (bit_ >= bytes_.size() * 8) {
        ok_ = false;
        return 0;
      }
      value = (value << 1) | ((bytes_[bit_ / 8] >> (7 - bit_ % 8)) & 1u);
      ++bit_;
    }
    return value;
  }

  // Exp-Golomb code, unsigned; values beyond 32 bits fail.
  std::uint32_t Ue()
  {
    int zeros = 0;
    while (ok_ && Bits(1) == 0) {
      if (++zeros > 31) {
        ok_ = false;
        return 0;
      }
    }
    return ok_ ? ((1u << zeros) - 1) + Bits(zeros) : 0;
  }

  std::int32_t Se()
  {
    const std::uint32_t k = Ue();
    return (k & 1) ? static_cast<std::int32_t>((k + 1) / 2) : -static_cast<std::int32_t>(k / 2);
  }

  bool ok() const {return ok_;}

private:
  std::vector<std::uint8_t> bytes_;
  std::size_t bit_ = 0;
  bool ok_ = true;
};

// Parameter sets are small; a slice header's first fields are in its first bytes.
constexpr std::size_t kMaxParameterSetBytes = 4096;
constexpr std::size_t kSliceHeaderBytes = 64;

// Profiles whose SPS carries chroma format, bit depths and scaling matrices.
bool HasChromaInfo(std::uint32_t profile)
{
  switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128:
    case 138: case 139: case 134: case 135:
      return true;
    default:
      return false;
  }
}

// Skips one scaling list of `size` coefficients.
void SkipScalingList(BitReader & bits, int size)
{
  int last = 8;
  int next = 8;
  for (int j = 0; j < size && bits.ok(); ++j) {
    if (next != 0) {
      next = (last + bits.Se() + 256) % 256;
    }
    last = next == 0 ? last : next;
  }
}

}  // namespace

bool HasKeyFrame(const std::uint8_t * data, std::size_t size)
{
  bool key = false;
  const bool framed = ForEachNal(data, size, [&key](const std::uint8_t * nal, std::size_t n) {
        key = IsKeyNal(nal, n);
        return !key;
      });
  if (data == nullptr || size == 0) {
    return false;
  }
  // Data in neither framing cannot be judged: it is not held back.
  return framed ? key : true;
}

bool ReferenceChain::Read(const std::uint8_t * data, std::size_t size, Picture * picture)
{
  bool found = false;
  ForEachNal(data, size, [&](const std::uint8_t * nal, std::size_t n) {
      if (n < 2 || (nal[0] & 0x80) != 0) {
        return true;
      }
      const int type = nal[0] & 0x1F;
      if (type == kNalSps) {
        BitReader bits(Rbsp(nal, n, kMaxParameterSetBytes));
        const std::uint32_t profile = bits.Bits(8);
        bits.Bits(16);  // constraint flags, level
        const std::uint32_t id = bits.Ue();
        Sps sps;
        if (HasChromaInfo(profile)) {
          const std::uint32_t chroma_format = bits.Ue();
          if (chroma_format == 3) {
            sps.separate_colour_planes = bits.Bits(1) != 0;
          }
          bits.Ue();  // bit depths
          bits.Ue();
          bits.Bits(1);  // qpprime_y_zero_transform_bypass
          if (bits.Bits(1) != 0) {  // scaling matrices
            for (int i = 0; i < (chroma_format != 3 ? 8 : 12) && bits.ok(); ++i) {
              if (bits.Bits(1) != 0) {
                SkipScalingList(bits, i < 6 ? 16 : 64);
              }
            }
          }
        }
        sps.log2_max_frame_num = bits.Ue() + 4;
        const std::uint32_t poc_type = bits.Ue();
        if (poc_type == 0) {
          bits.Ue();
        } else if (poc_type == 1) {
          bits.Bits(1);
          bits.Se();
          bits.Se();
          const std::uint32_t cycle = bits.Ue();
          for (std::uint32_t i = 0; i < cycle && i < 256 && bits.ok(); ++i) {
            bits.Se();
          }
        }
        bits.Ue();  // max_num_ref_frames
        sps.gaps_allowed = bits.Bits(1) != 0;
        if (bits.ok() && id < 32 && sps.log2_max_frame_num <= 16) {
          sps_[id] = sps;
        }
        return true;
      }
      if (type == kNalPps) {
        BitReader bits(Rbsp(nal, n, kMaxParameterSetBytes));
        const std::uint32_t id = bits.Ue();
        const std::uint32_t sps_id = bits.Ue();
        if (bits.ok() && id < 256) {
          pps_[id] = sps_id;
        }
        return true;
      }
      if (type != kNalSlice && type != kNalIdrSlice) {
        return true;
      }
      // The first slice of the picture decides; later units are not looked at.
      BitReader bits(Rbsp(nal, n, kSliceHeaderBytes));
      bits.Ue();  // first_mb_in_slice
      bits.Ue();  // slice_type
      const auto pps = pps_.find(bits.Ue());
      const auto sps = pps != pps_.end() ? sps_.find(pps->second) : sps_.end();
      if (sps == sps_.end() || sps->second.gaps_allowed) {
        return false;
      }
      if (sps->second.separate_colour_planes) {
        bits.Bits(2);
      }
      picture->frame_num = bits.Bits(static_cast<int>(sps->second.log2_max_frame_num));
      picture->max_frame_num = 1u << sps->second.log2_max_frame_num;
      picture->idr = type == kNalIdrSlice;
      picture->reference = (nal[0] & 0x60) != 0;
      found = bits.ok();
      return false;
    });
  return found;
}

bool ReferenceChain::Follows(const Picture & picture) const
{
  return picture.idr || !has_previous_ || picture.frame_num == previous_reference_ ||
         picture.frame_num == (previous_reference_ + 1) % picture.max_frame_num;
}

bool ReferenceChain::Continues(const std::uint8_t * data, std::size_t size)
{
  Picture picture;
  return !Read(data, size, &picture) || Follows(picture);
}

bool ReferenceChain::Record(const std::uint8_t * data, std::size_t size)
{
  Picture picture;
  if (!Read(data, size, &picture)) {
    return true;
  }
  const bool follows = Follows(picture);
  if (picture.idr || picture.reference) {
    previous_reference_ = picture.frame_num;
    has_previous_ = true;
  }
  return follows;
}

void ReferenceChain::Reset()
{
  has_previous_ = false;
}

}  // namespace kestrova_h264
