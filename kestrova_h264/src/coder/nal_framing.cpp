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

// The two framings of NAL units in one encoded frame (Annex B start codes, length prefixes), and
// how a stream's framing is decided: from its caps, or from a keyframe that shows it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "h264_syntax.hpp"
#include "kestrova_h264/h264_scan.hpp"

namespace kestrova_h264
{
namespace detail
{

namespace
{

bool StartsWithStartCode(const std::uint8_t * data, std::size_t size)
{
  std::size_t i = 0;
  while (i < size && data[i] == 0) {
    ++i;
  }
  return i >= 2 && i < size && data[i] == 1;
}

bool ForEachNalInByteStream(const std::uint8_t * data, std::size_t size, const NalVisitor & visit)
{
  if (!StartsWithStartCode(data, size)) {
    return false;
  }
  std::size_t start = 0;
  while (data[start] == 0) {
    ++start;
  }
  ++start;
  while (start < size) {
    // The next start code ends this NAL unit; its leading zeros are not part of it.
    std::size_t end = size;
    std::size_t next = size;
    // memchr finds the candidate 01 bytes quickly: frames of several megabytes are scanned
    // for every message.
    for (std::size_t k = start + 2; k < size;) {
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
    while (end > start && data[end - 1] == 0 && next != size) {
      --end;
    }
    // Two start codes in a row enclose no unit.
    if (end > start && !visit(data + start, end - start)) {
      return true;
    }
    start = next;
  }
  return true;
}

std::size_t ReadLength(const std::uint8_t * data, int length_size)
{
  std::size_t length = 0;
  for (int i = 0; i < length_size; ++i) {
    length = (length << 8) | data[i];
  }
  return length;
}

bool ForEachNalLengthPrefixed(
  const std::uint8_t * data, std::size_t size, int length_size, const NalVisitor & visit)
{
  const std::size_t prefix = static_cast<std::size_t>(length_size);
  // The framing is checked in full before any unit is visited.
  std::size_t pos = 0;
  while (pos < size) {
    if (size - pos < prefix) {
      return false;
    }
    const std::size_t length = ReadLength(data + pos, length_size);
    pos += prefix;
    if (length == 0 || length > size - pos) {
      return false;
    }
    pos += length;
  }
  for (pos = 0; pos < size;) {
    const std::size_t length = ReadLength(data + pos, length_size);
    if (!visit(data + pos + prefix, length)) {
      break;
    }
    pos += prefix + length;
  }
  return true;
}

}  // namespace

bool ForEachNal(
  const std::uint8_t * data, std::size_t size, Framing framing, const NalVisitor & visit)
{
  if (data == nullptr || size == 0) {
    return false;
  }
  switch (framing.kind) {
    case NalFraming::kByteStream:
      return ForEachNalInByteStream(data, size, visit);
    case NalFraming::kLengthPrefixed:
      return ForEachNalLengthPrefixed(data, size, framing.length_size, visit);
    default:
      return false;
  }
}

Framing GuessFraming(const std::uint8_t * data, std::size_t size)
{
  return Framing{
    StartsWithStartCode(data, size) ? NalFraming::kByteStream : NalFraming::kLengthPrefixed, 4};
}

}  // namespace detail

namespace
{

// Whether `data`, read in `framing`, parses completely, has only well-formed NAL unit headers
// and carries a valid SPS, a valid PPS and an IDR slice.
bool ShowsFraming(const std::uint8_t * data, std::size_t size, Framing framing)
{
  bool well_formed = true;
  bool sps = false;
  bool pps = false;
  bool idr = false;
  const bool framed =
    detail::ForEachNal(data, size, framing, [&](const std::uint8_t * nal, std::size_t n) {
      if (!detail::WellFormedNalHeader(nal[0])) {
        well_formed = false;
        return false;
      }
      std::uint32_t id = 0;
      bool id_read = false;
      const int type = nal[0] & 0x1F;
      if (type == detail::kNalSps) {
        sps = sps || detail::ParseSps(
                       detail::Unescape(nal, n, detail::kMaxParameterSetBytes), &id, &id_read)
                       .valid;
      } else if (type == detail::kNalPps) {
        pps = pps || detail::ParsePps(
                       detail::Unescape(nal, n, detail::kMaxParameterSetBytes), &id, &id_read)
                       .valid;
      } else if (type == detail::kNalIdrSlice) {
        idr = true;
      }
      return true;
    });
  return framed && well_formed && sps && pps && idr;
}

}  // namespace

Framing FramingFromCaps(
  const std::string & stream_format, const std::uint8_t * codec_data, std::size_t codec_size)
{
  // AVCDecoderConfigurationRecord: version 1, profile, compatibility, level, then six bits set
  // and lengthSizeMinusOne (0, 1 or 3).
  Framing from_codec_data;
  if (codec_data != nullptr && codec_size >= 7 && codec_data[0] == 1) {
    const int length_size = (codec_data[4] & 0x03) + 1;
    if (length_size != 3) {
      from_codec_data = Framing{NalFraming::kLengthPrefixed, length_size};
    }
  }
  if (stream_format == "byte-stream") {
    return Framing{NalFraming::kByteStream, 4};
  }
  if (stream_format == "avc" || stream_format == "avc3") {
    return from_codec_data.kind != NalFraming::kUndecided ? from_codec_data :
                                                            Framing{NalFraming::kLengthPrefixed, 4};
  }
  return from_codec_data;
}

Framing DetectFraming(const std::uint8_t * data, std::size_t size)
{
  const Framing byte_stream{NalFraming::kByteStream, 4};
  if (ShowsFraming(data, size, byte_stream)) {
    return byte_stream;
  }
  const Framing length_prefixed{NalFraming::kLengthPrefixed, 4};
  if (ShowsFraming(data, size, length_prefixed)) {
    return length_prefixed;
  }
  return Framing{};
}

}  // namespace kestrova_h264
