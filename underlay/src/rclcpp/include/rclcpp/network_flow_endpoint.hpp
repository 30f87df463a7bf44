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

#ifndef RCLCPP__NETWORK_FLOW_ENDPOINT_HPP_
#define RCLCPP__NETWORK_FLOW_ENDPOINT_HPP_

// One network flow endpoint of a publisher or subscription (protocol, address and port it sends
// from or listens on), as get_network_flow_endpoints() reports them.

#include <cstdint>
#include <ostream>
#include <string>

#include "rclcpp/visibility_control.hpp"

namespace rclcpp
{

class NetworkFlowEndpoint;

RCLCPP_PUBLIC
bool operator==(const NetworkFlowEndpoint & left, const NetworkFlowEndpoint & right);

RCLCPP_PUBLIC
bool operator!=(const NetworkFlowEndpoint & left, const NetworkFlowEndpoint & right);

/// Writes the endpoint as a JSON object, as Humble does.
RCLCPP_PUBLIC
std::ostream & operator<<(std::ostream & os, const NetworkFlowEndpoint & network_flow_endpoint);

/// A transport endpoint: "UDP"/"TCP"/"Unknown", "IPv4"/"IPv6"/"Unknown", port, flow label,
/// DSCP and internet address.
class NetworkFlowEndpoint
{
public:
  RCLCPP_PUBLIC
  NetworkFlowEndpoint(
    std::string transport_protocol, std::string internet_protocol, uint16_t transport_port,
    uint32_t flow_label, uint8_t dscp, std::string internet_address);

  RCLCPP_PUBLIC
  const std::string & transport_protocol() const { return transport_protocol_; }

  RCLCPP_PUBLIC
  const std::string & internet_protocol() const { return internet_protocol_; }

  RCLCPP_PUBLIC
  uint16_t transport_port() const { return transport_port_; }

  RCLCPP_PUBLIC
  uint32_t flow_label() const { return flow_label_; }

  RCLCPP_PUBLIC
  uint8_t dscp() const { return dscp_; }

  RCLCPP_PUBLIC
  const std::string & internet_address() const { return internet_address_; }

  friend bool rclcpp::operator==(const NetworkFlowEndpoint &, const NetworkFlowEndpoint &);
  friend std::ostream & rclcpp::operator<<(std::ostream &, const NetworkFlowEndpoint &);

private:
  std::string transport_protocol_;
  std::string internet_protocol_;
  uint16_t transport_port_;
  uint32_t flow_label_;
  uint8_t dscp_;
  std::string internet_address_;
};

}  // namespace rclcpp

#endif  // RCLCPP__NETWORK_FLOW_ENDPOINT_HPP_
