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

// The ROS graph as one participant sees it: its own nodes and their endpoints, announced on
// ros_discovery_info as rmw_fastrtps does, the node names the other participants announce,
// and the endpoints DDS discovery reports. Answers node lists and endpoint counts.

#ifndef RCLCPP__DDS_GRAPH_HPP_
#define RCLCPP__DDS_GRAPH_HPP_

#include <fastdds/rtps/common/Guid.h>
#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/DataReaderListener.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/topic/Topic.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "rmw_dds_common/msg/participant_entities_info.hpp"

namespace rclcpp
{
namespace detail
{

class DdsGraph : private eprosima::fastdds::dds::DataReaderListener
{
public:
  /// An empty graph. Discovery may report endpoints from the moment the participant exists,
  /// so the cache is ready before the participant is made; start() adds the announcing.
  DdsGraph() = default;

  /// Creates the writer and reader of ros_discovery_info in the participant's publisher and
  /// subscriber. Throws std::runtime_error when the middleware refuses.
  void start(
    eprosima::fastdds::dds::DomainParticipant * participant,
    eprosima::fastdds::dds::Publisher * publisher, eprosima::fastdds::dds::Subscriber * subscriber);

  /// Stops the reader's callbacks; the participant deletes the entities afterwards.
  void stop();

  ~DdsGraph() override = default;

  DdsGraph(const DdsGraph &) = delete;
  DdsGraph & operator=(const DdsGraph &) = delete;

  void register_node(const void * node, const std::string & name, const std::string & ns);
  void unregister_node(const void * node);

  /// The name the node logs under, for messages about its endpoints.
  std::optional<std::string> node_logger_name(const void * node) const;

  void add_local_endpoint(
    const void * node, bool is_writer, const eprosima::fastrtps::rtps::GUID_t & guid,
    const std::string & topic_fqn);
  void remove_local_endpoint(bool is_writer, const eprosima::fastrtps::rtps::GUID_t & guid);

  /// Discovery of a remote or local endpoint on a DDS topic; only ROS topics ("rt" prefix)
  /// count.
  void on_endpoint(
    bool is_writer, const eprosima::fastrtps::rtps::GUID_t & guid, const std::string & dds_topic,
    bool removed);
  /// A participant left: its nodes and endpoints go.
  void on_participant_removed(const eprosima::fastrtps::rtps::GUID_t & participant);

  std::vector<std::string> node_names() const;
  size_t count_endpoints(bool is_writer, const std::string & topic_fqn) const;

private:
  using Gid = std::array<uint8_t, 24>;
  using EndpointMap = std::map<eprosima::fastrtps::rtps::GUID_t, std::string>;
  using ParticipantEntitiesInfo = rmw_dds_common::msg::ParticipantEntitiesInfo;

  struct NodeEntry
  {
    std::string name;
    std::string namespace_;
    std::set<eprosima::fastrtps::rtps::GUID_t> readers;
    std::set<eprosima::fastrtps::rtps::GUID_t> writers;
  };

  void on_data_available(eprosima::fastdds::dds::DataReader * reader) override;

  template <typename ChangeT>
  void update(ChangeT change);
  ParticipantEntitiesInfo state() const;

  Gid own_gid_{};
  eprosima::fastdds::dds::Topic * topic_ = nullptr;
  eprosima::fastdds::dds::DataWriter * writer_ = nullptr;
  eprosima::fastdds::dds::DataReader * reader_ = nullptr;

  std::mutex write_mutex_;
  mutable std::mutex mutex_;
  std::map<const void *, NodeEntry> nodes_;
  // Node names of the other participants, by participant gid.
  std::map<Gid, std::vector<std::string>> remote_nodes_;
  EndpointMap writers_;
  EndpointMap readers_;
  EndpointMap local_writers_;
  EndpointMap local_readers_;
};

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP__DDS_GRAPH_HPP_
