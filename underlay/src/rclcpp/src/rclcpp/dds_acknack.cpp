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

// Finding and adapting ACKNACKs in RTPS messages (dds_acknack.hpp). The RTPS 2.x wire layout: a
// 20-byte header ("RTPS", version, vendor, GUID prefix), then submessages, each with an id, flags
// (bit 0: little-endian) and a 16-bit length.

#include "dds_acknack.hpp"

#include <cstring>

namespace rclcpp
{
namespace detail
{

namespace
{

constexpr size_t kHeaderSize = 20;
constexpr size_t kGuidPrefixSize = 12;
constexpr uint8_t kAcknackId = 0x06;
constexpr uint8_t kInfoSourceId = 0x0c;
constexpr uint8_t kLittleEndian = 0x01;
constexpr uint8_t kFinal = 0x02;

uint32_t ReadWord(const uint8_t * p, bool little_endian)
{
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    value |= static_cast<uint32_t>(p[little_endian ? i : 3 - i]) << (8 * i);
  }
  return value;
}

void WriteWord(uint8_t * p, uint32_t value, bool little_endian)
{
  for (int i = 0; i < 4; ++i) {
    p[little_endian ? i : 3 - i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

}  // namespace

uint16_t RtpsVendor(const uint8_t * data, size_t size)
{
  if (size < kHeaderSize || std::memcmp(data, "RTPS", 4) != 0) {
    return 0;
  }
  return static_cast<uint16_t>(data[6] << 8 | data[7]);
}

std::vector<Acknack> FindAcknacks(const uint8_t * data, size_t size)
{
  std::vector<Acknack> found;
  if (RtpsVendor(data, size) == 0) {
    return found;
  }
  uint8_t source[kGuidPrefixSize];
  std::memcpy(source, data + 8, kGuidPrefixSize);
  size_t offset = kHeaderSize;
  while (offset + 4 <= size) {
    const uint8_t id = data[offset];
    const uint8_t flags = data[offset + 1];
    const bool little_endian = (flags & kLittleEndian) != 0;
    const uint16_t length = little_endian ?
                              static_cast<uint16_t>(data[offset + 2] | data[offset + 3] << 8) :
                              static_cast<uint16_t>(data[offset + 3] | data[offset + 2] << 8);
    const size_t body = offset + 4;
    // A length of 0 means "to the end of the message" (allowed for the last submessage).
    const size_t end = length == 0 ? size : body + length;
    if (end > size) {
      break;
    }
    if (id == kInfoSourceId && end - body >= 8 + kGuidPrefixSize) {
      std::memcpy(source, data + body + 8, kGuidPrefixSize);
    } else if (id == kAcknackId && end - body >= 20) {
      // readerId, writerId, bitmap base (high, low), number of bits, the bitmap's words, count.
      const uint32_t base_high = ReadWord(data + body + 8, little_endian);
      const uint32_t base_low = ReadWord(data + body + 12, little_endian);
      const uint32_t bits = ReadWord(data + body + 16, little_endian);
      const size_t count_offset = body + 20 + 4 * ((static_cast<size_t>(bits) + 31) / 32);
      if (bits <= 256 && count_offset + 4 <= end) {
        Acknack acknack{body + 12, count_offset, little_endian, false, {}};
        acknack.initial = base_high == 0 && base_low == 1 && bits == 0 && (flags & kFinal) == 0;
        std::memcpy(acknack.sender.data(), source, kGuidPrefixSize);
        std::memcpy(acknack.sender.data() + kGuidPrefixSize, data + body, 8);
        found.push_back(acknack);
      }
    }
    if (length == 0) {
      break;
    }
    offset = end;
  }
  return found;
}

const uint8_t * AcknackAdapter::adapt(
  const uint8_t * data, uint32_t size, std::vector<uint8_t> & scratch)
{
  const uint16_t vendor = RtpsVendor(data, size);
  if (vendor == 0 || vendor == kFastDdsVendor) {
    return data;
  }
  const std::vector<Acknack> found = FindAcknacks(data, size);
  if (found.empty()) {
    return data;
  }
  scratch.assign(data, data + size);
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Acknack & acknack : found) {
    uint8_t * count = scratch.data() + acknack.count_offset;
    WriteWord(count, ReadWord(count, acknack.little_endian) + 1, acknack.little_endian);
    if (!acknack.initial) {
      continue;
    }
    if (answered_.size() >= kMaxRemembered) {
      answered_.clear();
    }
    if (answered_.insert(acknack.sender).second) {
      WriteWord(scratch.data() + acknack.base_offset, 0, acknack.little_endian);
      ++initial_rewritten_;
    }
  }
  return scratch.data();
}

size_t AcknackAdapter::initial_rewritten() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return initial_rewritten_;
}

}  // namespace detail
}  // namespace rclcpp
