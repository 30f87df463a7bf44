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

// Writer and reader QoS: history, reliability and durability from the ROS profile, the
// settings rmw_fastrtps adds and our reliability timing, or the XML profile alone with
// RMW_FASTRTPS_USE_QOS_FROM_XML=1.

#include "dds_qos.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace rclcpp
{
namespace detail
{

namespace dds = eprosima::fastdds::dds;
namespace rtps = eprosima::fastrtps::rtps;

namespace
{

// RMW_FASTRTPS_USE_QOS_FROM_XML=1: writers and readers take their QoS from the XML profile
// named after the topic, else the default profile, and the ROS QoS does not change it.
bool use_qos_from_xml()
{
  const char * value = std::getenv("RMW_FASTRTPS_USE_QOS_FROM_XML");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

void apply_history(
  dds::HistoryQosPolicy & history, dds::ResourceLimitsQosPolicy & limits, const QoS & qos)
{
  switch (qos.history()) {
    case HistoryPolicy::KeepAll:
      history.kind = dds::KEEP_ALL_HISTORY_QOS;
      break;
    case HistoryPolicy::KeepLast:
      history.kind = dds::KEEP_LAST_HISTORY_QOS;
      history.depth = static_cast<int32_t>(qos.depth() > 0 ? qos.depth() : 1);
      // A deep history needs room for it: Fast DDS refuses a depth above its sample limits.
      if (limits.max_samples_per_instance > 0 && limits.max_samples_per_instance < history.depth) {
        limits.max_samples_per_instance = history.depth;
      }
      if (limits.max_samples > 0 && limits.max_samples < history.depth) {
        limits.max_samples = history.depth;
      }
      break;
    default:
      break;
  }
}

void apply_reliability(dds::ReliabilityQosPolicy & reliability, const QoS & qos)
{
  switch (qos.reliability()) {
    case ReliabilityPolicy::Reliable:
      reliability.kind = dds::RELIABLE_RELIABILITY_QOS;
      break;
    case ReliabilityPolicy::BestEffort:
      reliability.kind = dds::BEST_EFFORT_RELIABILITY_QOS;
      break;
    default:
      break;
  }
}

void apply_durability(dds::DurabilityQosPolicy & durability, const QoS & qos)
{
  switch (qos.durability()) {
    case DurabilityPolicy::TransientLocal:
      durability.kind = dds::TRANSIENT_LOCAL_DURABILITY_QOS;
      break;
    case DurabilityPolicy::Volatile:
      durability.kind = dds::VOLATILE_DURABILITY_QOS;
      break;
    default:
      break;
  }
}

// Heartbeats on a short period instead of with the data. A heartbeat that arrives with the
// first fragments of a large sample makes a new reader of another DDS implementation (Cyclone
// DDS) take that sample as history and drop it; heartbeats every 100 ms still let readers ask
// for lost fragments quickly (Fast DDS's default period is 3 s).
void tune_reliable_writer(dds::RTPSReliableWriterQos & reliable)
{
  reliable.disable_heartbeat_piggyback = true;
  reliable.times.heartbeatPeriod = eprosima::fastrtps::Duration_t(0, 100u * 1000u * 1000u);
}

// Readers answer a heartbeat at once instead of after Fast DDS's 5 ms. A large sample from a
// peer with small socket buffers (Cyclone DDS as shipped) is repaired in rounds: the reader
// asks for the fragments it lacks, the writer resends about 200 of them (270 KB) and
// heartbeats, the reader asks for the next ones. Without the delay a round takes 1-3 ms; with
// it, the rounds a 1280x720 rgb8 frame needs after losing most of its burst took longer than
// the 33 ms to the next frame, and frames fell out of the writer's history unrepaired.
void tune_reliable_reader(dds::RTPSReliableReaderQos & reliable)
{
  reliable.times.heartbeatResponseDelay = eprosima::fastrtps::Duration_t(0, 0u);
}

// The ROS profile and the memory and data-sharing settings of rmw_fastrtps, which writers and
// readers share.
template <typename EndpointQosT>
void apply_ros_qos(EndpointQosT & endpoint_qos, const QoS & qos)
{
  apply_history(endpoint_qos.history(), endpoint_qos.resource_limits(), qos);
  apply_reliability(endpoint_qos.reliability(), qos);
  apply_durability(endpoint_qos.durability(), qos);
  endpoint_qos.endpoint().history_memory_policy = rtps::PREALLOCATED_WITH_REALLOC_MEMORY_MODE;
  endpoint_qos.data_sharing().off();
}

}  // namespace

dds::DataWriterQos writer_qos(
  const dds::Publisher & publisher, const std::string & topic_fqn, const QoS & qos)
{
  dds::DataWriterQos result = publisher.get_default_datawriter_qos();
  if (use_qos_from_xml()) {
    publisher.get_datawriter_qos_from_profile(topic_fqn, result);
    return result;
  }
  apply_ros_qos(result, qos);
  result.publish_mode().kind = dds::SYNCHRONOUS_PUBLISH_MODE;
  tune_reliable_writer(result.reliable_writer_qos());
  return result;
}

dds::DataReaderQos reader_qos(
  const dds::Subscriber & subscriber, const std::string & topic_fqn, const QoS & qos)
{
  dds::DataReaderQos result = subscriber.get_default_datareader_qos();
  if (use_qos_from_xml()) {
    subscriber.get_datareader_qos_from_profile(topic_fqn, result);
    return result;
  }
  apply_ros_qos(result, qos);
  tune_reliable_reader(result.reliable_reader_qos());
  return result;
}

const char * ros_policy_name(dds::QosPolicyId_t policy)
{
  switch (policy) {
    case dds::DURABILITY_QOS_POLICY_ID:
      return "DURABILITY_QOS_POLICY";
    case dds::DEADLINE_QOS_POLICY_ID:
      return "DEADLINE_QOS_POLICY";
    case dds::LIVELINESS_QOS_POLICY_ID:
      return "LIVELINESS_QOS_POLICY";
    case dds::RELIABILITY_QOS_POLICY_ID:
      return "RELIABILITY_QOS_POLICY";
    case dds::HISTORY_QOS_POLICY_ID:
      return "HISTORY_QOS_POLICY";
    case dds::LIFESPAN_QOS_POLICY_ID:
      return "LIFESPAN_QOS_POLICY";
    default:
      return "INVALID_QOS_POLICY";
  }
}

}  // namespace detail
}  // namespace rclcpp
