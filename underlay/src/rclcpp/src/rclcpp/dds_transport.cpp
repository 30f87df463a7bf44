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

// Transport choice of a participant.

#include "dds_transport.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <fastdds/rtps/common/Locator.h>
#include <fastdds/rtps/transport/ChainingTransportDescriptor.h>
#include <fastdds/rtps/transport/UDPv4TransportDescriptor.h>
#include <fastdds/rtps/transport/shared_mem/SharedMemTransportDescriptor.h>
#include <fastrtps/utils/IPLocator.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "dds_receive_gate.hpp"
#include "dds_receive_queue.hpp"
#include "rcutils/logging_macros.h"

namespace rclcpp
{
namespace detail
{

namespace
{

constexpr char kShmDirectory[] = "/dev/shm";
// The multicast group of participant discovery, the one Fast DDS and Cyclone DDS use.
constexpr char kDiscoveryMulticastGroup[] = "239.255.0.1";
constexpr char kLoopbackAddress[] = "127.0.0.1";
constexpr char kReceiveBufferLimit[] = "/proc/sys/net/core/rmem_max";

std::string mebibytes(uint64_t bytes)
{
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

std::optional<uint64_t> read_number(const char * path)
{
  std::ifstream file(path);
  uint64_t value = 0;
  if (file >> value) {
    return value;
  }
  return std::nullopt;
}

// Asks for large UDP socket buffers, unless the XML profile chose sizes; says once when the
// kernel caps them lower, since large frames over UDP are then lost in bursts.
void size_udp_buffers(
  eprosima::fastdds::rtps::UDPv4TransportDescriptor & udp,
  const eprosima::fastdds::dds::TransportConfigQos & transport)
{
  udp.sendBufferSize = transport.send_socket_buffer_size != 0 ? transport.send_socket_buffer_size :
                                                                kUdpSocketBufferSize;
  udp.receiveBufferSize = transport.listen_socket_buffer_size != 0 ?
                            transport.listen_socket_buffer_size :
                            kUdpSocketBufferSize;
  const auto limit = read_number(kReceiveBufferLimit);
  if (limit && *limit < udp.receiveBufferSize) {
    RCUTILS_LOG_INFO_NAMED(
      "rclcpp",
      "UDP receive buffers are capped at %s by net.core.rmem_max (%s asked for): large "
      "messages from other DDS implementations or hosts may arrive late or be lost. Raise it "
      "with: sysctl -w net.core.rmem_max=%u",
      mebibytes(*limit).c_str(), mebibytes(udp.receiveBufferSize).c_str(),
      static_cast<unsigned>(udp.receiveBufferSize));
  }
}

eprosima::fastrtps::rtps::Locator_t udpv4_locator(const char * address, uint32_t port)
{
  eprosima::fastrtps::rtps::Locator_t locator;
  locator.kind = LOCATOR_KIND_UDPv4;
  eprosima::fastrtps::rtps::IPLocator::setIPv4(locator, address);
  locator.port = port;
  return locator;
}

bool has_udpv4(const eprosima::fastdds::dds::TransportConfigQos & transport)
{
  if (transport.use_builtin_transports) {
    return true;
  }
  for (auto descriptor : transport.user_transports) {
    // A chained transport (the queued UDP of configure_transports) is what it wraps.
    while (auto chained =
             std::dynamic_pointer_cast<eprosima::fastdds::rtps::ChainingTransportDescriptor>(
               descriptor)) {
      descriptor = chained->low_level_descriptor;
    }
    if (std::dynamic_pointer_cast<eprosima::fastdds::rtps::UDPv4TransportDescriptor>(descriptor)) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<uint64_t> parse_byte_size(const std::string & text)
{
  size_t digits = 0;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) {
    ++digits;
  }
  if (digits == 0 || digits > 15) {
    return std::nullopt;
  }
  uint64_t value = std::stoull(text.substr(0, digits));
  std::string suffix = text.substr(digits);
  for (char & c : suffix) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (suffix == "IB" || suffix == "B") {
    return std::nullopt;
  }
  if (suffix.size() == 3 && suffix.compare(1, 2, "IB") == 0) {
    suffix.resize(1);
  }
  if (suffix.empty()) {
    return value;
  }
  if (suffix == "K") {
    return value << 10;
  }
  if (suffix == "M") {
    return value << 20;
  }
  if (suffix == "G") {
    return value << 30;
  }
  return std::nullopt;
}

ShmDecision decide_shm_segment(const char * variable, std::optional<uint64_t> unclaimed_bytes)
{
  ShmDecision decision;
  decision.segment_size = kDefaultShmSegmentSize;
  if (variable != nullptr && *variable != '\0') {
    const auto requested = parse_byte_size(variable);
    if (!requested) {
      decision.warning = std::string(kShmSegmentSizeVariable) + "='" + variable +
                         "' is not a size (bytes, or a number with K, M or G); using " +
                         mebibytes(kDefaultShmSegmentSize);
    } else if (*requested > UINT32_MAX) {
      decision.warning = std::string(kShmSegmentSizeVariable) + "='" + variable +
                         "' is larger than a segment can be (4 GiB); using " +
                         mebibytes(kDefaultShmSegmentSize);
    } else if (*requested == 0) {
      decision.segment_size = 0;
      return decision;
    } else {
      decision.segment_size = *requested;
    }
  }
  const uint64_t needed = decision.segment_size + kShmPortAllowance;
  if (unclaimed_bytes && *unclaimed_bytes < needed) {
    if (!decision.warning.empty()) {
      decision.warning += "; ";
    }
    decision.warning +=
      "shared memory is off, messages go over UDP: " + std::string(kShmDirectory) + " has " +
      mebibytes(*unclaimed_bytes) + " unclaimed and a participant needs " + mebibytes(needed) +
      ". Give the machine or " +
      "container more shared memory (docker run --shm-size=256m) or set " +
      kShmSegmentSizeVariable + " to a smaller size (0 turns shared memory off quietly)";
    decision.segment_size = 0;
  }
  return decision;
}

std::optional<uint64_t> unclaimed_space(const std::string & directory)
{
  struct statvfs filesystem;
  if (statvfs(directory.c_str(), &filesystem) != 0) {
    return std::nullopt;
  }
  const uint64_t capacity = static_cast<uint64_t>(filesystem.f_blocks) * filesystem.f_frsize;
  DIR * dir = opendir(directory.c_str());
  if (dir == nullptr) {
    return std::nullopt;
  }
  uint64_t claimed = 0;
  while (const dirent * entry = readdir(dir)) {
    struct stat file;
    const std::string path = directory + "/" + entry->d_name;
    if (stat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode)) {
      // A file claims its apparent size or the blocks it holds, whichever is larger.
      claimed += std::max<uint64_t>(
        static_cast<uint64_t>(file.st_size), static_cast<uint64_t>(file.st_blocks) * 512u);
    }
  }
  closedir(dir);
  return claimed >= capacity ? 0 : capacity - claimed;
}

std::shared_ptr<ReceiveGate> configure_transports(
  eprosima::fastdds::dds::DomainParticipantQos & qos, bool localhost_only)
{
  auto & transport = qos.transport();
  const bool from_xml = !transport.use_builtin_transports || !transport.user_transports.empty();
  if (from_xml && !localhost_only) {
    RCUTILS_LOG_DEBUG_NAMED("rclcpp", "using the transports of the XML profile");
    return nullptr;
  }
  // Our transports only: Fast DDS's builtin ones would add a second, small segment.
  transport.use_builtin_transports = false;
  transport.user_transports.clear();

  const ShmDecision shm =
    decide_shm_segment(std::getenv(kShmSegmentSizeVariable), unclaimed_space(kShmDirectory));
  if (!shm.warning.empty()) {
    RCUTILS_LOG_WARN_NAMED("rclcpp", "%s", shm.warning.c_str());
  }
  if (shm.segment_size > 0) {
    auto descriptor = std::make_shared<eprosima::fastdds::rtps::SharedMemTransportDescriptor>();
    descriptor->segment_size(static_cast<uint32_t>(shm.segment_size));
    descriptor->healthy_check_timeout_ms(kShmHealthCheckTimeoutMs);
    transport.user_transports.push_back(descriptor);
  }
  auto udp = std::make_shared<eprosima::fastdds::rtps::UDPv4TransportDescriptor>();
  if (localhost_only) {
    udp->interfaceWhiteList.emplace_back("127.0.0.1");
  }
  size_udp_buffers(*udp, transport);
  // The sockets' threads only queue what arrives, for a thread that hands it to Fast DDS: a
  // sample being reassembled, or a reader busy handing one out, must not keep them from
  // emptying the sockets while a peer's burst of fragments arrives. The queue holds what the
  // socket buffers were asked to (the kernel rarely grants as much), at least kUdpQueueSize.
  auto gate = std::make_shared<ReceiveGate>(kMaxReceiveHold);
  transport.user_transports.push_back(std::make_shared<QueuedUdpTransportDescriptor>(
    udp, std::max(udp->receiveBufferSize, kUdpQueueSize), gate));
  return gate;
}

void configure_discovery_peers(
  eprosima::fastdds::dds::DomainParticipantQos & qos, uint32_t domain_id)
{
  auto & builtin = qos.wire_protocol().builtin;
  if (
    !builtin.initialPeersList.empty() || !builtin.metatrafficUnicastLocatorList.empty() ||
    !builtin.metatrafficMulticastLocatorList.empty() || !has_udpv4(qos.transport())) {
    return;
  }
  const auto & ports = qos.wire_protocol().port;
  builtin.initialPeersList.push_back(
    udpv4_locator(kDiscoveryMulticastGroup, ports.getMulticastPort(domain_id)));
  // From the highest index down: Fast DDS 2.9 sends its first announcement before its
  // receivers are registered, in the order of this list, and a reply that comes back before
  // then is lost (Cyclone repeats it 1 s later). Our UDP transport holds such replies until
  // the participant exists (ReceiveGate); with an XML profile's transports nothing does, so
  // the low indices, where the first Cyclone participant of a machine sits, are announced to
  // last, when the receivers are nearly up.
  for (uint32_t index = kLoopbackDiscoveryIndices; index-- > 0;) {
    builtin.initialPeersList.push_back(
      udpv4_locator(kLoopbackAddress, ports.getUnicastPort(domain_id, index)));
  }
}

}  // namespace detail
}  // namespace rclcpp
