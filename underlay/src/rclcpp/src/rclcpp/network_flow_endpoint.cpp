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

// Network flow endpoints: comparison and the JSON-like text ROS 2 tools and examples print.

#include "rclcpp/network_flow_endpoint.hpp"

#include <string>
#include <utility>

namespace rclcpp
{

NetworkFlowEndpoint::NetworkFlowEndpoint(
  std::string transport_protocol, std::string internet_protocol, uint16_t transport_port,
  uint32_t flow_label, uint8_t dscp, std::string internet_address)
: transport_protocol_(std::move(transport_protocol)),
  internet_protocol_(std::move(internet_protocol)),
  transport_port_(transport_port),
  flow_label_(flow_label),
  dscp_(dscp),
  internet_address_(std::move(internet_address))
{
}

bool operator==(const NetworkFlowEndpoint & left, const NetworkFlowEndpoint & right)
{
  return left.transport_protocol_ == right.transport_protocol_ &&
         left.internet_protocol_ == right.internet_protocol_ &&
         left.transport_port_ == right.transport_port_ && left.flow_label_ == right.flow_label_ &&
         left.dscp_ == right.dscp_ && left.internet_address_ == right.internet_address_;
}

bool operator!=(const NetworkFlowEndpoint & left, const NetworkFlowEndpoint & right)
{
  return !(left == right);
}

std::ostream & operator<<(std::ostream & os, const NetworkFlowEndpoint & endpoint)
{
  os << "{\"transportProtocol\": \"" << endpoint.transport_protocol_
     << "\", \"internetProtocol\": \"" << endpoint.internet_protocol_ << "\", \"transportPort\": \""
     << endpoint.transport_port_ << "\", \"flowLabel\": \"" << std::to_string(endpoint.flow_label_)
     << "\", \"dscp\": \"" << std::to_string(endpoint.dscp_) << "\", \"internetAddress\": \""
     << endpoint.internet_address_ << "\"}";
  return os;
}

}  // namespace rclcpp
