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

// The middleware layer's decisions and failures: how much shared memory a participant takes
// and when it goes without, where it announces itself, and that entities the middleware
// refuses end in an exception quickly instead of a hang. The binary runs with an XML profile
// file and RMW_FASTRTPS_USE_QOS_FROM_XML=1 (see dds_tests.cmake).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fastdds/rtps/transport/UDPv4TransportDescriptor.h>
#include <fastdds/rtps/transport/shared_mem/SharedMemTransportDescriptor.h>
#include <fastrtps/utils/IPLocator.h>
#include <fastdds/dds/domain/qos/DomainParticipantQos.hpp>

#include "../src/rclcpp/dds_receive_queue.hpp"
#include "../src/rclcpp/dds_transport.hpp"
#include "rclcpp/rclcpp.hpp"
#include "std_msgs/msg/string.hpp"

namespace
{

using rclcpp::detail::decide_shm_segment;
using rclcpp::detail::parse_byte_size;

constexpr uint64_t MiB = 1024 * 1024;

TEST(ShmSegment, SizesAreReadWithTheirSuffixes)
{
  struct Case
  {
    const char * text;
    std::optional<uint64_t> bytes;
  };
  const std::vector<Case> cases = {
    {"0", 0},
    {"1048576", MiB},
    {"512K", 512 * 1024},
    {"16M", 16 * MiB},
    {"16m", 16 * MiB},
    {"16MiB", 16 * MiB},
    {"1G", 1024 * MiB},
    {"", std::nullopt},
    {"M", std::nullopt},
    {"12 M", std::nullopt},
    {"-1", std::nullopt},
    {"1.5M", std::nullopt},
    {"16MB", std::nullopt},
    {"99999999999999999999", std::nullopt},
  };
  for (const Case & c : cases) {
    EXPECT_EQ(c.bytes, parse_byte_size(c.text)) << "'" << c.text << "'";
  }
}

TEST(ShmSegment, FallsBackToUdpWithOneReasonWhenShmIsShort)
{
  struct Case
  {
    const char * name;
    const char * variable;
    std::optional<uint64_t> unclaimed;
    uint64_t segment;
    const char * warning;  // part of the warning, "" for none
  };
  const std::vector<Case> cases = {
    {"default, plenty of room", nullptr, 1024 * MiB, 16 * MiB, ""},
    {"default, room unknown", nullptr, std::nullopt, 16 * MiB, ""},
    {"default, exactly enough", nullptr, 18 * MiB, 16 * MiB, ""},
    {"default, container-sized and crowded", nullptr, 15 * MiB, 0,
     "shared memory is off, messages go over UDP: /dev/shm has 15.0 MiB unclaimed and a "
     "participant needs 18.0 MiB"},
    {"smaller segment asked for fits", "4M", 15 * MiB, 4 * MiB, ""},
    {"larger segment asked for does not fit", "64M", 64 * MiB, 0, "needs 66.0 MiB"},
    {"turned off on purpose", "0", 0, 0, ""},
    {"not a size", "lots", 1024 * MiB, 16 * MiB, "KESTROVA_SHM_SEGMENT_SIZE='lots' is not a size"},
    {"beyond what a segment can be", "8G", std::nullopt, 16 * MiB, "larger than a segment"},
  };
  for (const Case & c : cases) {
    SCOPED_TRACE(c.name);
    const auto decision = decide_shm_segment(c.variable, c.unclaimed);
    EXPECT_EQ(c.segment, decision.segment_size);
    if (*c.warning == '\0') {
      EXPECT_EQ("", decision.warning);
    } else {
      EXPECT_NE(std::string::npos, decision.warning.find(c.warning)) << decision.warning;
    }
  }
}

// Transports of an XML profile stay unless ROS_LOCALHOST_ONLY asks for loopback; without them
// the participant gets shared memory and queued UDP with large buffers (or the profile's
// sizes).
TEST(Transports, XmlProfileTransportsStayUnlessLocalhostOnly)
{
  using eprosima::fastdds::dds::DomainParticipantQos;
  using eprosima::fastdds::rtps::SharedMemTransportDescriptor;
  using eprosima::fastdds::rtps::UDPv4TransportDescriptor;
  using rclcpp::detail::QueuedUdpTransportDescriptor;
  auto kinds = [](const DomainParticipantQos & qos) {
    std::string text;
    for (const auto & transport : qos.transport().user_transports) {
      if (auto queued = std::dynamic_pointer_cast<QueuedUdpTransportDescriptor>(transport)) {
        auto udp =
          std::dynamic_pointer_cast<UDPv4TransportDescriptor>(queued->low_level_descriptor);
        text += "queued-udp(" + std::to_string(udp->receiveBufferSize) + "," +
                std::to_string(udp->interfaceWhiteList.size()) + "," +
                std::to_string(queued->queue_size) + ") ";
      } else if (auto udp = std::dynamic_pointer_cast<UDPv4TransportDescriptor>(transport)) {
        text += "udp(" + std::to_string(udp->receiveBufferSize) + "," +
                std::to_string(udp->interfaceWhiteList.size()) + ") ";
      } else if (auto shared = std::dynamic_pointer_cast<SharedMemTransportDescriptor>(transport)) {
        text += "shm(" + std::to_string(shared->healthy_check_timeout_ms()) + ") ";
      } else {
        text += "other ";
      }
    }
    return text + (qos.transport().use_builtin_transports ? "builtin" : "own");
  };
  // Shared memory comes when this machine's /dev/shm has room for it, with ports whose
  // openers wait a third of our short health-check timeout, not of Fast DDS's 1000 ms.
  const bool shm_fits = rclcpp::detail::decide_shm_segment(
                          std::getenv(rclcpp::detail::kShmSegmentSizeVariable),
                          rclcpp::detail::unclaimed_space("/dev/shm"))
                          .segment_size > 0;
  const std::string shm =
    shm_fits ? "shm(" + std::to_string(rclcpp::detail::kShmHealthCheckTimeoutMs) + ") " : "";
  // Behind our UDP sockets, a queue as large as their receive buffers, 4 MiB at least.
  const std::string ours_local = shm + "queued-udp(4194304,1,4194304) own";
  const std::string ours_open = shm + "queued-udp(4194304,0,4194304) own";

  DomainParticipantQos xml;
  xml.transport().use_builtin_transports = false;
  auto profile_udp = std::make_shared<UDPv4TransportDescriptor>();
  profile_udp->receiveBufferSize = 12345;
  xml.transport().user_transports.push_back(profile_udp);
  DomainParticipantQos kept = xml;
  rclcpp::detail::configure_transports(kept, false);
  EXPECT_EQ("udp(12345,0) own", kinds(kept));
  DomainParticipantQos forced = xml;
  rclcpp::detail::configure_transports(forced, true);
  EXPECT_EQ(ours_local, kinds(forced));

  DomainParticipantQos plain;
  rclcpp::detail::configure_transports(plain, false);
  EXPECT_EQ(ours_open, kinds(plain));
  DomainParticipantQos sized;
  sized.transport().listen_socket_buffer_size = 65536;
  rclcpp::detail::configure_transports(sized, true);
  EXPECT_EQ(shm + "queued-udp(65536,1,4194304) own", kinds(sized));
  DomainParticipantQos large;
  large.transport().listen_socket_buffer_size = 16777216;
  rclcpp::detail::configure_transports(large, true);
  EXPECT_EQ(shm + "queued-udp(16777216,1,16777216) own", kinds(large));
}

// Where a participant announces itself: what an XML profile chose stays; otherwise the
// domain's multicast group and the loopback discovery ports a unicast-only peer listens on
// (Cyclone DDS pinned to 127.0.0.1 by ROS 2 Humble), down to index 0 of the domain.
TEST(DiscoveryPeers, ProfileChoiceStaysElseMulticastAndLoopbackIndices)
{
  using eprosima::fastdds::dds::DomainParticipantQos;
  auto peers = [](const DomainParticipantQos & qos) {
    std::string text;
    for (const auto & locator : qos.wire_protocol().builtin.initialPeersList) {
      text += eprosima::fastrtps::rtps::IPLocator::ip_to_string(locator) + ":" +
              std::to_string(locator.port) + " ";
    }
    return text;
  };

  DomainParticipantQos profile;
  eprosima::fastrtps::rtps::Locator_t server;
  eprosima::fastrtps::rtps::IPLocator::setIPv4(server, "10.1.2.3");
  server.port = 7412;
  profile.wire_protocol().builtin.initialPeersList.push_back(server);
  rclcpp::detail::configure_discovery_peers(profile, 0);
  EXPECT_EQ("10.1.2.3:7412 ", peers(profile));

  DomainParticipantQos own_locators;
  own_locators.wire_protocol().builtin.metatrafficUnicastLocatorList.push_back(server);
  rclcpp::detail::configure_discovery_peers(own_locators, 0);
  EXPECT_EQ("", peers(own_locators));

  // As a participant is set up: its transports first (UDPv4 behind the receive queue).
  for (const auto & [domain, localhost_only] : {std::pair{0u, true}, std::pair{7u, false}}) {
    SCOPED_TRACE("domain " + std::to_string(domain));
    DomainParticipantQos plain;
    rclcpp::detail::configure_transports(plain, localhost_only);
    rclcpp::detail::configure_discovery_peers(plain, domain);
    const uint32_t base = 7400 + 250 * domain;
    std::string expected = "239.255.0.1:" + std::to_string(base) + " ";
    for (uint32_t index = rclcpp::detail::kLoopbackDiscoveryIndices; index-- > 0;) {
      expected += "127.0.0.1:" + std::to_string(base + 10 + 2 * index) + " ";
    }
    EXPECT_EQ(expected, peers(plain));
  }
}

class MiddlewareRefusal : public ::testing::Test
{
protected:
  void SetUp() override { rclcpp::init(0, nullptr); }
  void TearDown() override { rclcpp::shutdown(); }
};

// A reader the middleware will not create fails the subscription with an exception naming the
// topic, at once and without leaving anything locked: the node can go on making entities.
TEST_F(MiddlewareRefusal, RefusedEntityThrowsWithinASecondAndLeavesTheNodeUsable)
{
  auto node = std::make_shared<rclcpp::Node>("refusal_test");
  auto attempt = std::async(std::launch::async, [node]() -> std::string {
    try {
      node->create_subscription<std_msgs::msg::String>(
        "refused_by_middleware", 10, [](std_msgs::msg::String::ConstSharedPtr) {});
    } catch (const std::runtime_error & e) {
      return e.what();
    }
    return "no exception";
  });
  ASSERT_EQ(std::future_status::ready, attempt.wait_for(std::chrono::seconds(1)))
    << "creating a refused reader hangs";
  const std::string error = attempt.get();
  EXPECT_NE(std::string::npos, error.find("failed to create a DDS reader")) << error;
  EXPECT_NE(std::string::npos, error.find("/refused_by_middleware")) << error;

  // The same topic and node stay usable for entities the middleware accepts.
  auto publisher = node->create_publisher<std_msgs::msg::String>("refused_by_middleware", 10);
  auto subscription = node->create_subscription<std_msgs::msg::String>(
    "accepted", 10, [](std_msgs::msg::String::ConstSharedPtr) {});
  EXPECT_EQ(1u, node->count_publishers("refused_by_middleware"));
}

}  // namespace
