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

// ROS QoS as Fast DDS QoS for writers and readers, following rmw_fastrtps: the ROS profile
// applied to the middleware's defaults, or an XML profile left as it is when the user asks.

#ifndef RCLCPP__DDS_QOS_HPP_
#define RCLCPP__DDS_QOS_HPP_

#include <fastdds/dds/core/policy/QosPolicies.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/publisher/qos/DataWriterQos.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/subscriber/qos/DataReaderQos.hpp>

#include <string>

#include "rclcpp/qos.hpp"

namespace rclcpp
{
namespace detail
{

/// QoS of a new writer on the topic. With RMW_FASTRTPS_USE_QOS_FROM_XML=1 it is the XML
/// profile named after the topic (else the default profile) and the ROS QoS does not change
/// it; otherwise the ROS QoS on the publisher's default, synchronous, without data sharing,
/// with heartbeats on a short period.
eprosima::fastdds::dds::DataWriterQos writer_qos(
  const eprosima::fastdds::dds::Publisher & publisher, const std::string & topic_fqn,
  const QoS & qos);

/// QoS of a new reader on the topic, chosen as for writers.
eprosima::fastdds::dds::DataReaderQos reader_qos(
  const eprosima::fastdds::dds::Subscriber & subscriber, const std::string & topic_fqn,
  const QoS & qos);

/// The name ROS 2 gives a policy in its incompatible-QoS warnings.
const char * ros_policy_name(eprosima::fastdds::dds::QosPolicyId_t policy);

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP__DDS_QOS_HPP_
