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

// The one Fast DDS participant of a context: its publisher and subscriber, the topics and
// types its writers and readers share, and the graph it announces and discovers.

#ifndef RCLCPP__DDS_PARTICIPANT_HPP_
#define RCLCPP__DDS_PARTICIPANT_HPP_

#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/dds/domain/DomainParticipantListener.hpp>
#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/topic/Topic.hpp>
#include <fastdds/dds/topic/TypeSupport.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dds_content_filter.hpp"
#include "dds_endpoints.hpp"
#include "dds_graph.hpp"
#include "rclcpp/detail/dds.hpp"

namespace rclcpp
{
namespace detail
{

class FastDdsParticipant : public DdsParticipant,
                           public eprosima::fastdds::dds::DomainParticipantListener,
                           public std::enable_shared_from_this<FastDdsParticipant>
{
public:
  /// Creates the participant with its transports, publisher, subscriber and graph.
  /// Throws std::runtime_error when the middleware refuses.
  explicit FastDdsParticipant(const DdsParticipantOptions & options);
  ~FastDdsParticipant() override;

  void register_node(
    const void * node, const std::string & name, const std::string & namespace_) override
  {
    graph_.register_node(node, name, namespace_);
  }

  void unregister_node(const void * node) override { graph_.unregister_node(node); }

  std::unique_ptr<DdsWriter> create_writer(
    const void * node, const std::string & topic_fqn,
    const rosidl_message_type_support_t * type_support, const QoS & qos) override;

  std::unique_ptr<DdsReader> create_reader(
    const void * node, const std::string & topic_fqn,
    const rosidl_message_type_support_t * type_support, const QoS & qos,
    std::function<void()> on_data, const DdsEndpointOptions & options) override;

  std::vector<std::string> node_names() const override { return graph_.node_names(); }

  size_t count_writers(const std::string & topic_fqn) const override
  {
    return graph_.count_endpoints(true, topic_fqn);
  }

  size_t count_readers(const std::string & topic_fqn) const override
  {
    return graph_.count_endpoints(false, topic_fqn);
  }

  // Discovery, on middleware threads.

  void on_publisher_discovery(
    eprosima::fastdds::dds::DomainParticipant *,
    eprosima::fastrtps::rtps::WriterDiscoveryInfo && info) override;

  void on_subscriber_discovery(
    eprosima::fastdds::dds::DomainParticipant *,
    eprosima::fastrtps::rtps::ReaderDiscoveryInfo && info) override;

  void on_participant_discovery(
    eprosima::fastdds::dds::DomainParticipant *,
    eprosima::fastrtps::rtps::ParticipantDiscoveryInfo && info) override;

  // Called by the writers and readers when they go.

  void destroy_writer(eprosima::fastdds::dds::DataWriter * writer, const std::string & topic_fqn);

  /// A reader as the recipe says (on a content filtered topic when it has a filter expression),
  /// with the listener, announced in the graph. Throws std::runtime_error when the middleware
  /// refuses it.
  ReaderEntities open_reader(const ReaderRecipe & recipe, ReaderListener * listener);
  /// Withdraws, deletes and releases what open_reader() made.
  void close_reader(const ReaderEntities & entities, const std::string & topic_fqn);

  /// The reader of references to shared samples for a reader as the recipe says, signalling
  /// `on_data`; none when shared samples are off, the type is never large or the reader has a
  /// content filter, or when the middleware refuses (shared samples are an optimisation).
  std::unique_ptr<SharedSampleInput> open_shared_input(
    const ReaderRecipe & recipe, std::function<void()> on_data);
  void close_shared_input(SharedSampleInput & input, const std::string & topic_fqn);
  /// Deletes the writer of references and releases its topic.
  void close_shared_path(SharedSamplePath & path, const std::string & topic_fqn);

private:
  struct TopicEntry
  {
    eprosima::fastdds::dds::Topic * topic;
    size_t users;
  };

  std::string logger_name(const void * node) const
  {
    return graph_.node_logger_name(node).value_or("rclcpp");
  }

  // Deletes what the participant holds, in an order that stops every callback first. Also
  // undoes a constructor that failed half-way.
  void release_participant();

  // A writer or reader ("what", for the error) made by create on the shared topic, under
  // entities_mutex_. Throws std::runtime_error when the middleware refuses it.
  template <typename CreateT>
  auto create_on_topic(
    const std::string & topic_fqn, const rosidl_message_type_support_t * type_support,
    const char * what, CreateT create);

  // The writer of references for a writer with this QoS and type; none when it would never
  // send a shared sample, or when the middleware refuses.
  std::unique_ptr<SharedSamplePath> open_shared_path(
    const void * node, const std::string & topic_fqn,
    const rosidl_message_type_support_t * type_support,
    const eprosima::fastdds::dds::DataWriterQos & qos);

  // The companion topic of a ROS topic, for references to shared samples; null when the
  // middleware refuses it. Called with entities_mutex_ held.
  eprosima::fastdds::dds::Topic * acquire_shared_topic(const std::string & topic_fqn);

  // Topics are created once per participant and shared by its writers and readers; a topic
  // name carries one type. Called with entities_mutex_ held.
  eprosima::fastdds::dds::Topic * acquire_topic(
    const std::string & topic_fqn, const rosidl_message_type_support_t * type_support);
  // The same for a topic keyed by `key` (a ROS topic's name, or a companion's DDS name).
  eprosima::fastdds::dds::Topic * acquire_topic(
    const std::string & key, const std::string & dds_name, const std::string & type_name,
    const std::function<eprosima::fastdds::dds::TopicDataType *()> & make_type);
  void release_topic(const std::string & key);

  std::shared_ptr<eprosima::fastdds::dds::DomainParticipantFactory> factory_;
  eprosima::fastdds::dds::DomainParticipant * participant_ = nullptr;
  eprosima::fastdds::dds::Publisher * publisher_ = nullptr;
  eprosima::fastdds::dds::Subscriber * subscriber_ = nullptr;
  // Ready before the participant is made: discovery reports from its first moment.
  DdsGraph graph_;

  // Outlives the participant's content filtered topics (release_participant()).
  ContentFilterFactory content_filter_factory_;
  std::mutex entities_mutex_;
  // Names the content filtered topics, which must be unique in the participant.
  uint64_t filtered_topics_made_ = 0;
  std::map<std::string, eprosima::fastdds::dds::TypeSupport> types_;
  std::map<std::string, TopicEntry> topics_;
};

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP__DDS_PARTICIPANT_HPP_
