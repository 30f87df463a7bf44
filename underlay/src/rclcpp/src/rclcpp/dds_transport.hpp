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

// How a participant reaches its peers: shared memory sized to what this machine can hold,
// UDP with socket buffers large enough for camera frames from other DDS implementations, or
// the transports of a Fast DDS XML profile, as rmw_fastrtps decides.

#ifndef RCLCPP__DDS_TRANSPORT_HPP_
#define RCLCPP__DDS_TRANSPORT_HPP_

#include <fastdds/dds/domain/qos/DomainParticipantQos.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace rclcpp
{
namespace detail
{

/// Environment variable with the size of each participant's shared-memory segment, in bytes
/// or with a K, M or G suffix (powers of 1024); 0 turns shared memory off.
constexpr char kShmSegmentSizeVariable[] = "KESTROVA_SHM_SEGMENT_SIZE";

/// Segment size without the variable: room for two to three 1920x1080 rgb8 frames in flight,
/// which keeps such a stream on shared memory at 30 Hz.
constexpr uint64_t kDefaultShmSegmentSize = 16ull * 1024 * 1024;

/// Shared memory a participant needs besides its segment (its port queues), in bytes.
constexpr uint64_t kShmPortAllowance = 2ull * 1024 * 1024;

/// Health-check timeout of the shared-memory ports a participant makes, in ms (Fast DDS: 1000).
/// A process that opens a peer's port first checks that every listener waiting on it has woken
/// since the port's last periodic check; a waiting listener wakes every third of this timeout, so
/// an opener that comes just after such a check sleeps a third of it, holding the port's lock
/// (other openers of the port wait too). A new participant opens its peers' ports on the threads
/// that handle discovery: with 1000 ms, a sleep of 333 ms there held up matching, and a publisher
/// that published at once lost its first 9 to 21 messages in 9 of 48 starts. With 200 ms the
/// sleep is 67 ms and rarer (no start lost more than 3 of 48); a listener that does not wake for
/// 200 ms while its port is opened is taken for dead (Fast DDS then rebuilds the port), which
/// 100 ms would make likelier on a loaded machine. An idle process wakes 32 times a second
/// instead of 8 (0.10 % of a core instead of 0.04 %).
constexpr uint32_t kShmHealthCheckTimeoutMs = 200;

/// UDP socket buffers asked for: a burst of fragments of a multi-megabyte frame must fit
/// while the receive thread catches up.
constexpr uint32_t kUdpSocketBufferSize = 4u * 1024 * 1024;

/// Participant indices whose discovery ports on 127.0.0.1 receive a participant's
/// announcements: the range Cyclone DDS takes its index from when it discovers by unicast
/// (0 to 9, its MaxAutoParticipantIndex), which is how it runs on an interface without
/// multicast, such as a loopback pinned by ROS 2's ROS_LOCALHOST_ONLY=1.
constexpr uint32_t kLoopbackDiscoveryIndices = 10;

/// Smallest queue behind the UDP sockets (dds_receive_queue.hpp), in bytes: a burst of
/// fragments of a multi-megabyte frame waits there while Fast DDS is busy with an earlier one.
constexpr uint32_t kUdpQueueSize = 4u * 1024 * 1024;

/// "16M", "512K", "1G", "1048576" as bytes; std::nullopt when the text is not a size.
std::optional<uint64_t> parse_byte_size(const std::string & text);

/// What to do about shared memory: the segment size (0: none) and, when shared memory is off
/// against the user's wish or the variable could not be read, the warning to give.
struct ShmDecision
{
  uint64_t segment_size = 0;
  std::string warning;
};

/// Decides the segment from the variable's value (null when unset) and the space of the
/// shared-memory filesystem that no file has claimed yet (std::nullopt when unknown).
ShmDecision decide_shm_segment(const char * variable, std::optional<uint64_t> unclaimed_bytes);

/// Space of the filesystem at `directory` that its files have not claimed: its size minus the
/// apparent sizes of the files in it (segments are sparse, so free blocks overstate it).
std::optional<uint64_t> unclaimed_space(const std::string & directory);

class ReceiveGate;

/// Sets the participant's transports. Transports from an XML profile stay unless
/// localhost_only; otherwise shared memory (when it fits) and UDPv4, limited to 127.0.0.1
/// when localhost_only, whose input UDP holds back until the participant opens the gate
/// returned (dds_receive_gate.hpp); null with the XML profile's transports. Gives its warnings
/// through rcutils logging.
std::shared_ptr<ReceiveGate> configure_transports(
  eprosima::fastdds::dds::DomainParticipantQos & qos, bool localhost_only);

/// Sets where the participant announces itself, unless an XML profile chose initial peers or
/// discovery locators, or the participant has no UDPv4 transport: the discovery multicast group
/// of the domain, as Fast DDS does by default, and the discovery ports of participant indices
/// 0 to kLoopbackDiscoveryIndices - 1 on 127.0.0.1. A participant that listens on loopback
/// without multicast hears only the latter; with the group alone it would find us only on its
/// own periodic announcement (every 8 s for Cyclone DDS).
void configure_discovery_peers(
  eprosima::fastdds::dds::DomainParticipantQos & qos, uint32_t domain_id);

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP__DDS_TRANSPORT_HPP_
