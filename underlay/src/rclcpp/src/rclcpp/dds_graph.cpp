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

// ros_discovery_info and the graph cache of a participant.

#include "dds_graph.hpp"

#include <fastdds/dds/subscriber/SampleInfo.hpp>
#include <fastdds/dds/topic/TypeSupport.hpp>

#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "dds_message_type.hpp"
#include "rclcpp/detail/names.hpp"
#include "rcutils/logging_macros.h"
#include "rosidl_typesupport_introspection_cpp/message_type_support_decl.hpp"

namespace rclcpp
{
namespace detail
{

namespace dds = eprosima::fastdds::dds;
namespace rtps = eprosima::fastrtps::rtps;

namespace
{

// The topic on which every ROS 2 participant tells which nodes it holds and which readers and
// writers belong to each; a plain DDS topic, without the "rt" prefix of ROS topics.
constexpr char kGraphTopic[] = "ros_discovery_info";

// A middleware GUID as ROS 2 writes it in a Gid: prefix then entity id, the rest zero.
rmw_dds_common::msg::Gid to_gid(const rtps::GUID_t & guid)
{
  rmw_dds_common::msg::Gid gid;
  gid.data.fill(0);
  std::memcpy(gid.data.data(), guid.guidPrefix.value, rtps::GuidPrefix_t::size);
  std::memcpy(
    gid.data.data() + rtps::GuidPrefix_t::size, guid.entityId.value, rtps::EntityId_t::size);
  return gid;
}

}  // namespace

void DdsGraph::start(
  dds::DomainParticipant * participant, dds::Publisher * publisher, dds::Subscriber * subscriber)
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    own_gid_ = to_gid(participant->guid()).data;
  }
  const rosidl_message_type_support_t * type_support =
    rosidl_typesupport_introspection_cpp::get_message_type_support_handle<
      ParticipantEntitiesInfo>();
  dds::TypeSupport type(new MessageType(type_support));
  if (type.register_type(participant) != ReturnCode_t::RETCODE_OK) {
    throw std::runtime_error("failed to register the ROS graph type");
  }
  topic_ = participant->create_topic(kGraphTopic, type.get_type_name(), dds::TOPIC_QOS_DEFAULT);
  if (topic_ == nullptr) {
    throw std::runtime_error("failed to create the topic " + std::string(kGraphTopic));
  }
  // The writer keeps the latest state for participants that start later (reliable,
  // transient-local, depth 1); the reader keeps every announcement until it is read, so
  // that a burst of them from several participants loses none.
  dds::DataWriterQos writer_qos = publisher->get_default_datawriter_qos();
  writer_qos.history().kind = dds::KEEP_LAST_HISTORY_QOS;
  writer_qos.history().depth = 1;
  writer_qos.reliability().kind = dds::RELIABLE_RELIABILITY_QOS;
  writer_qos.durability().kind = dds::TRANSIENT_LOCAL_DURABILITY_QOS;
  writer_qos.publish_mode().kind = dds::SYNCHRONOUS_PUBLISH_MODE;
  writer_qos.endpoint().history_memory_policy = rtps::PREALLOCATED_WITH_REALLOC_MEMORY_MODE;
  writer_qos.data_sharing().off();
  writer_ = publisher->create_datawriter(topic_, writer_qos, nullptr);
  if (writer_ == nullptr) {
    throw std::runtime_error("failed to create the writer of " + std::string(kGraphTopic));
  }
  dds::DataReaderQos reader_qos = subscriber->get_default_datareader_qos();
  reader_qos.history().kind = dds::KEEP_ALL_HISTORY_QOS;
  reader_qos.reliability().kind = dds::RELIABLE_RELIABILITY_QOS;
  reader_qos.durability().kind = dds::TRANSIENT_LOCAL_DURABILITY_QOS;
  reader_qos.endpoint().history_memory_policy = rtps::PREALLOCATED_WITH_REALLOC_MEMORY_MODE;
  reader_qos.data_sharing().off();
  reader_ =
    subscriber->create_datareader(topic_, reader_qos, this, dds::StatusMask::data_available());
  if (reader_ == nullptr) {
    throw std::runtime_error("failed to create the reader of " + std::string(kGraphTopic));
  }
}

void DdsGraph::stop()
{
  if (reader_ != nullptr) {
    reader_->set_listener(nullptr);
  }
}

void DdsGraph::register_node(const void * node, const std::string & name, const std::string & ns)
{
  update([&]() {
    NodeEntry & entry = nodes_[node];
    entry.name = name;
    entry.namespace_ = ns;
    return true;
  });
}

void DdsGraph::unregister_node(const void * node)
{
  update([&]() { return nodes_.erase(node) > 0; });
}

std::optional<std::string> DdsGraph::node_logger_name(const void * node) const
{
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = nodes_.find(node);
  if (found == nodes_.end()) {
    return std::nullopt;
  }
  return detail::node_logger_name(found->second.namespace_, found->second.name);
}

void DdsGraph::add_local_endpoint(
  const void * node, bool is_writer, const rtps::GUID_t & guid, const std::string & topic_fqn)
{
  update([&]() {
    (is_writer ? local_writers_ : local_readers_)[guid] = topic_fqn;
    auto found = nodes_.find(node);
    return found != nodes_.end() &&
           (is_writer ? found->second.writers : found->second.readers).insert(guid).second;
  });
}

void DdsGraph::remove_local_endpoint(bool is_writer, const rtps::GUID_t & guid)
{
  update([&]() {
    (is_writer ? local_writers_ : local_readers_).erase(guid);
    for (auto & node : nodes_) {
      if ((is_writer ? node.second.writers : node.second.readers).erase(guid) > 0) {
        return true;
      }
    }
    return false;
  });
}

void DdsGraph::on_endpoint(
  bool is_writer, const rtps::GUID_t & guid, const std::string & dds_topic, bool removed)
{
  if (dds_topic.compare(0, 2, "rt") != 0) {
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  EndpointMap & endpoints = is_writer ? writers_ : readers_;
  if (removed) {
    endpoints.erase(guid);
  } else {
    endpoints[guid] = dds_topic.substr(2);
  }
}

void DdsGraph::on_participant_removed(const rtps::GUID_t & participant)
{
  const rtps::GuidPrefix_t prefix = participant.guidPrefix;
  std::lock_guard<std::mutex> lock(mutex_);
  remote_nodes_.erase(to_gid(participant).data);
  for (auto * endpoints : {&writers_, &readers_}) {
    for (auto it = endpoints->begin(); it != endpoints->end();) {
      it = it->first.guidPrefix == prefix ? endpoints->erase(it) : std::next(it);
    }
  }
}

std::vector<std::string> DdsGraph::node_names() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> names;
  for (const auto & node : nodes_) {
    names.push_back(fully_qualified_name(node.second.namespace_, node.second.name));
  }
  for (const auto & participant : remote_nodes_) {
    if (participant.first != own_gid_) {
      names.insert(names.end(), participant.second.begin(), participant.second.end());
    }
  }
  return names;
}

size_t DdsGraph::count_endpoints(bool is_writer, const std::string & topic_fqn) const
{
  std::lock_guard<std::mutex> lock(mutex_);
  std::set<rtps::GUID_t> guids;
  for (const EndpointMap * endpoints :
       {is_writer ? &writers_ : &readers_, is_writer ? &local_writers_ : &local_readers_}) {
    for (const auto & entry : *endpoints) {
      if (entry.second == topic_fqn) {
        guids.insert(entry.first);
      }
    }
  }
  return guids.size();
}

// Applies a change to the graph state and, when it changed what this participant announces,
// publishes the new state. The write happens outside mutex_: the participant's own graph
// reader receives it on this very thread and takes that mutex. write_mutex_ keeps the
// announcements in the order of the changes.
template <typename ChangeT>
void DdsGraph::update(ChangeT change)
{
  std::lock_guard<std::mutex> write_lock(write_mutex_);
  ParticipantEntitiesInfo info;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!change()) {
      return;
    }
    info = state();
  }
  SampleRef ref;
  ref.message_in = &info;
  if (writer_ != nullptr && !writer_->write(&ref)) {
    RCUTILS_LOG_WARN_NAMED("rclcpp", "failed to publish on %s: %s", kGraphTopic, ref.error.c_str());
  }
}

// This participant's nodes and their endpoints; called with mutex_ held.
DdsGraph::ParticipantEntitiesInfo DdsGraph::state() const
{
  ParticipantEntitiesInfo info;
  info.gid.data = own_gid_;
  for (const auto & node : nodes_) {
    rmw_dds_common::msg::NodeEntitiesInfo entry;
    entry.node_name = node.second.name;
    entry.node_namespace = node.second.namespace_;
    for (const auto & guid : node.second.readers) {
      entry.reader_gid_seq.push_back(to_gid(guid));
    }
    for (const auto & guid : node.second.writers) {
      entry.writer_gid_seq.push_back(to_gid(guid));
    }
    info.node_entities_info_seq.push_back(std::move(entry));
  }
  return info;
}

// Keeps the latest announcement of every other participant.
void DdsGraph::on_data_available(dds::DataReader * reader)
{
  ParticipantEntitiesInfo info;
  SampleRef ref;
  ref.message_out = &info;
  dds::SampleInfo sample_info;
  while (reader->take_next_sample(&ref, &sample_info) == ReturnCode_t::RETCODE_OK) {
    if (!sample_info.valid_data) {
      continue;
    }
    std::vector<std::string> names;
    for (const auto & node : info.node_entities_info_seq) {
      names.push_back(fully_qualified_name(node.node_namespace, node.node_name));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    remote_nodes_[info.gid.data] = std::move(names);
  }
}

}  // namespace detail
}  // namespace rclcpp
