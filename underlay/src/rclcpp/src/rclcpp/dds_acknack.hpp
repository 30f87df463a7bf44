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

// ACKNACKs from other DDS implementations, put in the form that Fast DDS 2.9 acts on: Cyclone DDS
// nodes (ROS 2 Humble's default) that start while ours run match our endpoints within
// milliseconds instead of a second.

#ifndef RCLCPP__DDS_ACKNACK_HPP_
#define RCLCPP__DDS_ACKNACK_HPP_

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

namespace rclcpp
{
namespace detail
{

/// An ACKNACK submessage found in an RTPS message.
struct Acknack
{
  size_t base_offset;   ///< of the bitmap base's low word in the message
  size_t count_offset;  ///< of the count
  bool little_endian;
  bool initial;                    ///< bitmap base 1, no bits, not final: "send me a heartbeat"
  std::array<uint8_t, 20> sender;  ///< the reader's GUID prefix and entity, the writer's entity
};

/// The RTPS vendor id of eProsima (Fast DDS), which sends ACKNACKs as Fast DDS expects them.
inline constexpr uint16_t kFastDdsVendor = 0x010f;

/// The vendor of the RTPS message `data` of `size` bytes; 0 when it is not one.
uint16_t RtpsVendor(const uint8_t * data, size_t size);

/// Every ACKNACK in the RTPS message `data` of `size` bytes (none when it is not one; the search
/// ends where a submessage runs past the end).
std::vector<Acknack> FindAcknacks(const uint8_t * data, size_t size);

/// Fast DDS 2.9 takes an ACKNACK only when its count is above the last one of that reader, and
/// counts start above zero; Cyclone DDS numbers its ACKNACKs from zero, so the first one, which
/// asks a newly matched writer for a heartbeat (bitmap base 1, no bits, not final), was dropped,
/// and Fast DDS's endpoint-discovery writers repeat their heartbeat only after a fixed second: a
/// Cyclone DDS node that dropped our first heartbeats (it takes them before it has handled our
/// announcement) matched our endpoints a second late. So in ACKNACKs of other vendors every count
/// is raised by one (the order of a reader's counts stays as it was), and the first initial
/// ACKNACK of each reader to each writer gets Fast DDS's own form of that request (bitmap base
/// 0), which Fast DDS answers with a heartbeat at once. Only the first is changed so, so that a
/// reader that answered every heartbeat this way could not start an exchange without end.
/// Messages of Fast DDS pass as they are. Safe from any number of threads.
class AcknackAdapter
{
public:
  /// The message to hand on: `data` itself, or `scratch` holding an adapted copy.
  const uint8_t * adapt(const uint8_t * data, uint32_t size, std::vector<uint8_t> & scratch);

  /// Initial ACKNACKs given Fast DDS's form so far.
  size_t initial_rewritten() const;

private:
  // Readers and writers whose initial ACKNACK was rewritten; cleared when it grows past a bound
  // (a later initial ACKNACK of one of them is then rewritten once more, which is harmless).
  static constexpr size_t kMaxRemembered = 4096;
  mutable std::mutex mutex_;
  std::set<std::array<uint8_t, 20>> answered_;
  size_t initial_rewritten_ = 0;
};

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP__DDS_ACKNACK_HPP_
