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

// Finds out whether an encoded frame can start decoding, by scanning its NAL unit headers. A
// decoder that has not seen a keyframe yet skips the other frames instead of pushing them into
// a pipeline that can only fail to give a picture.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kestrova_h264/coder.hpp"

namespace kestrova_h264
{

namespace
{

constexpr int kNalIdrSlice = 5;
constexpr int kNalSei = 6;
constexpr int kSeiRecoveryPoint = 6;
// SEI payloads are small; a message beyond this is not looked at.
constexpr std::size_t kMaxSeiBytes = 1 << 16;

// Whether one SEI NAL unit (header byte included) holds a recovery point message.
bool SeiHasRecoveryPoint(const std::uint8_t * nal, std::size_t size)
{
  // Undo the emulation prevention (00 00 03 -> 00 00) to read the payload sizes right.
  std::vector<std::uint8_t> rbsp;
  rbsp.reserve(size < kMaxSeiBytes ? size : kMaxSeiBytes);
  int zeros = 0;
  for (std::size_t i = 1; i < size && rbsp.size() < kMaxSeiBytes; ++i) {
    if (zeros >= 2 && nal[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = nal[i] == 0 ? zeros + 1 : 0;
    rbsp.push_back(nal[i]);
  }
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

// Annex B: NAL units after 00 00 01 (or 00 00 00 01) start codes. Returns false when the data
// does not begin with a start code.
bool ScanByteStream(const std::uint8_t * data, std::size_t size, bool * key)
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
    for (std::size_t j = start; j + 2 < size; ++j) {
      if (data[j] == 0 && data[j + 1] == 0 && data[j + 2] == 1) {
        end = j;
        next = j + 3;
        break;
      }
    }
    if (next == size) {
      end = size;
    }
    while (end > start && data[end - 1] == 0 && next != size) {
      --end;
    }
    if (IsKeyNal(data + start, end - start)) {
      *key = true;
      return true;
    }
    start = next;
  }
  return true;
}

// AVC: NAL units each behind a 4-byte big-endian length. Returns false unless the lengths
// cover the data exactly.
bool ScanLengthPrefixed(const std::uint8_t * data, std::size_t size, bool * key)
{
  bool found = false;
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
    found = found || IsKeyNal(data + pos, length);
    pos += length;
  }
  *key = found;
  return true;
}

}  // namespace

bool HasKeyFrame(const std::uint8_t * data, std::size_t size)
{
  if (data == nullptr || size == 0) {
    return false;
  }
  bool key = false;
  if (ScanByteStream(data, size, &key) || ScanLengthPrefixed(data, size, &key)) {
    return key;
  }
  return true;
}

}  // namespace kestrova_h264
