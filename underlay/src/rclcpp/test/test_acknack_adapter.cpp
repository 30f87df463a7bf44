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

// ACKNACKs found in RTPS messages of either byte order, among other submessages and after a
// change of source; those of other vendors adapted for Fast DDS (every count raised by one, the
// first request of a reader for a heartbeat in Fast DDS's form), those of Fast DDS untouched.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "../src/rclcpp/dds_acknack.hpp"

namespace
{

using Bytes = std::vector<uint8_t>;
using rclcpp::detail::AcknackAdapter;
using rclcpp::detail::FindAcknacks;

constexpr uint16_t kCyclone = 0x0110;
constexpr uint16_t kFastDds = 0x010f;

void Word(Bytes & out, uint32_t value, bool little_endian)
{
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<uint8_t>(value >> (little_endian ? 8 * i : 8 * (3 - i))));
  }
}

uint32_t WordAt(const Bytes & m, size_t offset, bool little_endian)
{
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    value |= static_cast<uint32_t>(m[offset + (little_endian ? i : 3 - i)]) << (8 * i);
  }
  return value;
}

Bytes Header(uint16_t vendor, uint8_t prefix_byte)
{
  Bytes m = {
    'R', 'T', 'P', 'S', 2, 1, static_cast<uint8_t>(vendor >> 8), static_cast<uint8_t>(vendor)};
  m.insert(m.end(), 12, prefix_byte);
  return m;
}

// A submessage with `body`, its length in the byte order its flags give (`length` overrides it).
void Submessage(Bytes & m, uint8_t id, uint8_t flags, const Bytes & body, int length = -1)
{
  const uint16_t n = static_cast<uint16_t>(length < 0 ? body.size() : length);
  m.push_back(id);
  m.push_back(flags);
  const uint8_t low = static_cast<uint8_t>(n);
  const uint8_t high = static_cast<uint8_t>(n >> 8);
  m.push_back((flags & 0x01) ? low : high);
  m.push_back((flags & 0x01) ? high : low);
  m.insert(m.end(), body.begin(), body.end());
}

// An ACKNACK body from reader entity 0x4c7 to writer `writer`: bitmap base, `bits` bits set, count.
Bytes Acknack(uint32_t writer, uint32_t base, uint32_t bits, uint32_t count, bool little_endian)
{
  Bytes b;
  Word(b, 0x000004c7, false);  // entity ids are bytes, not numbers: always in this order
  Word(b, writer, false);
  Word(b, 0, little_endian);
  Word(b, base, little_endian);
  Word(b, bits, little_endian);
  for (uint32_t word = 0; word < (bits + 31) / 32; ++word) {
    Word(b, 0xffffffffu, little_endian);
  }
  Word(b, count, little_endian);
  return b;
}

TEST(AcknackAdapter, FindsEveryAcknackAndWhichAskForAFirstHeartbeat)
{
  const uint8_t le = 0x01;
  const uint8_t final = 0x02;
  const struct
  {
    const char * name;
    uint8_t flags;
    uint32_t base;
    uint32_t bits;
    bool initial;
  } cases[] = {
    {"little-endian, base 1, no bits (Cyclone DDS's first)", le, 1, 0, true},
    {"big-endian, base 1, no bits", 0, 1, 0, true},
    {"final: no answer asked for", le | final, 1, 0, false},
    {"asks for samples 1-3", le, 1, 3, false},
    {"asks for 40 samples: two bitmap words", 0, 1, 40, false},
    {"acknowledges samples up to 4", le, 5, 0, false},
    {"Fast DDS's own form, base 0", le, 0, 0, false},
  };
  for (const auto & c : cases) {
    SCOPED_TRACE(c.name);
    const bool little_endian = (c.flags & le) != 0;
    Bytes m = Header(kCyclone, 0xab);
    Submessage(m, 0x06, c.flags, Acknack(0x000004c2, c.base, c.bits, 7, little_endian));
    const auto found = FindAcknacks(m.data(), m.size());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].initial, c.initial);
    EXPECT_EQ(WordAt(m, found[0].base_offset, little_endian), c.base);
    EXPECT_EQ(WordAt(m, found[0].count_offset, little_endian), 7u);
    EXPECT_EQ(found[0].sender[0], 0xab);
    EXPECT_EQ(found[0].sender[19], 0xc2);  // the writer's entity kind
  }
}

TEST(AcknackAdapter, FindsAcknacksAmongOtherSubmessagesAndAfterAChangeOfSource)
{
  Bytes m = Header(kCyclone, 0x11);
  Submessage(m, 0x0e, 0x01, Bytes(12, 0));                        // INFO_DST
  Submessage(m, 0x06, 0x01, Acknack(0x000003c2, 1, 0, 0, true));  // from 0x11...
  Bytes info_source(8, 0);
  info_source.insert(info_source.end(), 12, 0x22);
  Submessage(m, 0x0c, 0x01, info_source);                            // INFO_SRC
  Submessage(m, 0x06, 0x00, Acknack(0x000004c2, 1, 0, 0, false));    // from 0x22...
  Submessage(m, 0x06, 0x01, Acknack(0x000200c2, 1, 0, 0, true), 0);  // to the end
  const auto found = FindAcknacks(m.data(), m.size());
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].sender[0], 0x11);
  EXPECT_EQ(found[1].sender[0], 0x22);
  EXPECT_EQ(found[2].sender[0], 0x22);
  EXPECT_NE(found[1].sender, found[2].sender);  // other writers
}

TEST(AcknackAdapter, MalformedMessagesGiveNothing)
{
  Bytes truncated = Header(kCyclone, 0x33);
  Submessage(truncated, 0x06, 0x01, Acknack(0x000004c2, 1, 0, 0, true), 200);
  Bytes short_body = Header(kCyclone, 0x33);
  Submessage(short_body, 0x06, 0x01, Bytes(16, 0));
  Bytes bitmap_past_end = Header(kCyclone, 0x33);
  Bytes body = Acknack(0x000004c2, 1, 0, 0, true);
  body[16] = 64;  // 64 bits announced (two words), none there
  Submessage(bitmap_past_end, 0x06, 0x01, body);
  Bytes not_rtps = Header(kCyclone, 0x33);
  not_rtps[0] = 'X';
  Submessage(not_rtps, 0x06, 0x01, Acknack(0x000004c2, 1, 0, 0, true));
  for (const Bytes & m : {truncated, short_body, bitmap_past_end, not_rtps, Bytes(10, 0)}) {
    EXPECT_TRUE(FindAcknacks(m.data(), m.size()).empty());
  }
}

// A Cyclone DDS reader's ACKNACKs to one writer as they come: its first asks for a heartbeat with
// count 0, its answers to heartbeats count on. Fast DDS gets counts from 1, the first request in
// its own form once; a repeated request keeps base 1.
TEST(AcknackAdapter, OtherVendorsCountFromOneAndTheirFirstRequestIsFastDdss)
{
  for (bool little_endian : {true, false}) {
    SCOPED_TRACE(little_endian ? "little-endian" : "big-endian");
    AcknackAdapter adapter;
    std::vector<uint8_t> scratch;
    const uint8_t flags = little_endian ? 0x01 : 0x00;
    const struct
    {
      uint32_t base;
      uint32_t bits;
      uint8_t final;
      uint32_t count;
      uint32_t expected_base;
    } sequence[] = {
      {1, 0, 0, 0, 0},     // the first request: Fast DDS's form
      {1, 2, 0x02, 1, 1},  // samples 1 and 2 missing
      {3, 0, 0x02, 2, 3},  // all there
      {1, 0, 0, 3, 1},     // a request again: as it is
    };
    for (const auto & s : sequence) {
      Bytes m = Header(kCyclone, 0x44);
      Submessage(
        m, 0x06, flags | s.final, Acknack(0x000003c2, s.base, s.bits, s.count, little_endian));
      const size_t count_offset = m.size() - 4;
      const uint8_t * out = adapter.adapt(m.data(), m.size(), scratch);
      ASSERT_NE(out, m.data());
      const Bytes adapted(out, out + m.size());
      EXPECT_EQ(WordAt(adapted, 20 + 4 + 12, little_endian), s.expected_base);
      EXPECT_EQ(WordAt(adapted, count_offset, little_endian), s.count + 1);
      // Nothing else changed.
      Bytes expected = m;
      std::copy(adapted.begin() + 36, adapted.begin() + 40, expected.begin() + 36);
      std::copy(adapted.begin() + count_offset, adapted.end(), expected.begin() + count_offset);
      EXPECT_EQ(adapted, expected);
    }
    EXPECT_EQ(adapter.initial_rewritten(), 1u);
  }
}

TEST(AcknackAdapter, FastDdsMessagesAndOtherSubmessagesPassUntouched)
{
  AcknackAdapter adapter;
  std::vector<uint8_t> scratch;
  Bytes fast_dds = Header(kFastDds, 0x55);
  Submessage(fast_dds, 0x06, 0x01, Acknack(0x000003c2, 1, 0, 0, true));
  Bytes heartbeat = Header(kCyclone, 0x55);
  Submessage(heartbeat, 0x07, 0x01, Bytes(28, 0));
  for (const Bytes & m : {fast_dds, heartbeat}) {
    EXPECT_EQ(adapter.adapt(m.data(), m.size(), scratch), m.data());
  }
  EXPECT_EQ(adapter.initial_rewritten(), 0u);
}

}  // namespace
