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

// Finds out whether an encoded frame can start decoding (an IDR slice or a recovery point), and
// whether it continues the frames before it (frame_num of its first slice). A decoder that has
// not seen a keyframe, or has lost a frame that later ones refer to, skips frames until the next
// keyframe instead of decoding them into wrong pictures. Values outside H.264's ranges make a
// frame unreadable rather than being wrapped into plausible ones.

#include "kestrova_h264/h264_scan.hpp"

#include <cstddef>
#include <cstdint>

#include "h264_syntax.hpp"

namespace kestrova_h264
{

using detail::BitReader;
using detail::ForEachNal;
using detail::GuessFraming;
using detail::kMaxParameterSetBytes;
using detail::kMaxSliceHeaderBytes;
using detail::kNalIdrSlice;
using detail::kNalPps;
using detail::kNalSei;
using detail::kNalSlice;
using detail::kNalSps;
using detail::ParsePps;
using detail::ParseSps;
using detail::Rbsp;
using detail::SeiHasRecoveryPoint;
using detail::SliceHeader;
using detail::Unescape;
using detail::WellFormedNalHeader;

bool HasKeyFrame(const std::uint8_t * data, std::size_t size, Framing framing)
{
  ReferenceChain chain(framing);
  return chain.IsKeyFrame(data, size);
}

ReferenceChain::ReferenceChain(Framing framing) : framing_(framing)
{
}

bool ReferenceChain::ReadNal(const std::uint8_t * nal, std::size_t n, Frame * frame)
{
  if (!WellFormedNalHeader(nal[0])) {
    // A set forbidden bit or a reserved type: not H.264 this reader understands. Units of
    // unknown types are skipped; a broken header is not taken for a picture.
    if ((nal[0] & 0x80) != 0) {
      frame->unreadable = true;
      return false;
    }
    return true;
  }
  const int type = nal[0] & 0x1F;
  // A parameter set replaces the one of its id, valid or not: slices that refer to a broken
  // one are unreadable too.
  auto learn = [&](auto & sets, auto parse) {
    std::uint32_t id = 0;
    bool id_read = false;
    const auto set = parse(Unescape(nal, n, kMaxParameterSetBytes), &id, &id_read);
    if (id_read) {
      sets[id] = set;
    }
    frame->unreadable = frame->unreadable || !set.valid;
    return true;
  };
  if (type == kNalSps) {
    return learn(sps_, ParseSps);
  }
  if (type == kNalPps) {
    return learn(pps_, ParsePps);
  }
  if (type == kNalSei) {
    frame->key = frame->key || SeiHasRecoveryPoint(nal, n);
    return true;
  }
  if (type != kNalSlice && type != kNalIdrSlice) {
    return true;
  }
  // The first slice of the picture decides; later units are not looked at.
  const bool idr = type == kNalIdrSlice;
  frame->key = frame->key || idr;
  ReadSlice(nal, n, idr, frame);
  return false;
}

void ReferenceChain::ReadSlice(const std::uint8_t * nal, std::size_t n, bool idr, Frame * frame)
{
  const Rbsp rbsp = Unescape(nal, n, kMaxSliceHeaderBytes);
  BitReader bits(rbsp.bytes);
  const std::uint32_t first_mb = bits.Ue();
  const std::uint32_t slice_type = bits.Ue(9);
  const std::uint32_t pps_id = bits.Ue(255);
  if (!bits.ok()) {
    frame->unreadable = true;
    return;
  }
  const auto pps = pps_.find(pps_id);
  const auto sps = pps != pps_.end() ? sps_.find(pps->second.sps_id) : sps_.end();
  if (sps == sps_.end()) {
    return;  // parameter sets not seen: cannot be judged
  }
  if (!pps->second.valid || !sps->second.valid) {
    frame->unreadable = true;
    return;
  }
  if (sps->second.gaps_allowed) {
    return;  // frame_num may jump: a gap shows nothing
  }
  if (first_mb >= sps->second.frame_size_in_mbs) {
    frame->unreadable = true;
    return;
  }
  const bool reference = (nal[0] & 0x60) != 0;
  const SliceHeader header =
    ParseSliceRest(bits, sps->second, pps->second, slice_type, idr, reference);
  if (bits.out_of_range() || (bits.exhausted() && !rbsp.cut)) {
    frame->unreadable = true;
    return;
  }
  if (bits.exhausted()) {
    return;  // a header longer than anything H.264 encoders write: not judged
  }
  frame->has_picture = true;
  frame->picture.idr = idr;
  frame->picture.reference = reference;
  frame->picture.resets_frame_num = header.resets_frame_num;
  frame->picture.frame_num = header.frame_num;
  frame->picture.max_frame_num = 1u << sps->second.log2_max_frame_num;
}

ReferenceChain::Frame ReferenceChain::Read(const std::uint8_t * data, std::size_t size)
{
  if (framing_.kind == NalFraming::kUndecided) {
    framing_ = DetectFraming(data, size);
  }
  const Framing framing =
    framing_.kind != NalFraming::kUndecided ? framing_ : GuessFraming(data, size);
  Frame frame;
  frame.framed = ForEachNal(data, size, framing, [&](const std::uint8_t * nal, std::size_t n) {
    return ReadNal(nal, n, &frame);
  });
  return frame;
}

bool ReferenceChain::Follows(const Picture & picture) const
{
  return picture.idr || !has_previous_ || picture.frame_num == previous_reference_ ||
         picture.frame_num == (previous_reference_ + 1) % picture.max_frame_num;
}

bool ReferenceChain::Continues(const std::uint8_t * data, std::size_t size)
{
  const Frame frame = Read(data, size);
  return !frame.unreadable && (!frame.has_picture || Follows(frame.picture));
}

bool ReferenceChain::Record(const std::uint8_t * data, std::size_t size)
{
  const Frame frame = Read(data, size);
  if (frame.unreadable) {
    return false;
  }
  if (!frame.has_picture) {
    return true;
  }
  const Picture & picture = frame.picture;
  const bool follows = Follows(picture);
  if (picture.idr || picture.reference) {
    // After memory_management_control_operation 5 the picture counts as frame_num 0.
    previous_reference_ = picture.resets_frame_num ? 0 : picture.frame_num;
    has_previous_ = true;
  }
  return follows;
}

std::uint32_t ReferenceChain::RecordArrival(const std::uint8_t * data, std::size_t size)
{
  const Frame frame = Read(data, size);
  if (frame.unreadable || !frame.has_picture) {
    return 0;
  }
  const Picture & picture = frame.picture;
  std::uint32_t missing = 0;
  if (!Follows(picture) && picture.max_frame_num > 0) {
    // frame_num counts reference pictures modulo max_frame_num; the pictures between the last
    // one seen and this one's predecessor never came.
    missing =
      (picture.frame_num + picture.max_frame_num - previous_reference_ - 1) % picture.max_frame_num;
  }
  Record(data, size);
  return missing;
}

bool ReferenceChain::IsKeyFrame(const std::uint8_t * data, std::size_t size)
{
  const Frame frame = Read(data, size);
  // Data in no framing cannot be judged: it is not held back.
  if (!frame.framed) {
    return data != nullptr && size != 0;
  }
  return frame.key && !frame.unreadable;
}

bool ReferenceChain::LearnCodecData(const std::uint8_t * data, std::size_t size)
{
  if (data == nullptr || size < 7 || data[0] != 1) {
    return false;
  }
  std::size_t pos = 5;
  Frame ignored;
  // numOfSequenceParameterSets (5 bits), then each set with a 16-bit length; then the PPS
  // count (8 bits) and the sets.
  for (int list = 0; list < 2; ++list) {
    if (pos >= size) {
      return false;
    }
    const int count = list == 0 ? (data[pos] & 0x1F) : data[pos];
    ++pos;
    for (int i = 0; i < count; ++i) {
      if (size - pos < 2) {
        return false;
      }
      const std::size_t length = (std::size_t{data[pos]} << 8) | data[pos + 1];
      pos += 2;
      if (length == 0 || length > size - pos) {
        return false;
      }
      ReadNal(data + pos, length, &ignored);
      pos += length;
    }
  }
  return true;
}

void ReferenceChain::Reset()
{
  has_previous_ = false;
}

}  // namespace kestrova_h264
