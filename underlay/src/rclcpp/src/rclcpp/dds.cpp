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

// The middleware layer: ROS 2 topics on Fast DDS with the conventions of rmw_fastrtps, so that
// our nodes and real ROS 2 nodes see and understand each other. This file holds the one
// participant per context and how it makes, shares and deletes its entities.

#include "rclcpp/detail/dds.hpp"

#include <fastdds/rtps/attributes/PropertyPolicy.h>
#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/topic/Topic.hpp>
#include <fastdds/dds/topic/TypeSupport.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "dds_endpoints.hpp"
#include "dds_message_type.hpp"
#include "dds_participant.hpp"
#include "dds_qos.hpp"
#include "dds_receive_gate.hpp"
#include "dds_shared_samples.hpp"
#include "dds_transport.hpp"
#include "rcutils/logging_macros.h"

namespace rclcpp
{
namespace detail
{

namespace dds = eprosima::fastdds::dds;
namespace rtps = eprosima::fastrtps::rtps;

namespace
{

// The DDS topic of a ROS topic.
std::string dds_topic_name(const std::string & topic_fqn)
{
  return "rt" + topic_fqn;
}

// Slots in a writer's ring beyond its history depth: a reader may still be taking the oldest
// sample of its history while the writer writes the next ones.
constexpr uint32_t kSharedSlotsBeyondDepth = 2u;

}  // namespace

FastDdsParticipant::FastDdsParticipant(const DdsParticipantOptions & options)
: factory_(dds::DomainParticipantFactory::get_shared_instance())
{
  // The default profile of an XML file (FASTRTPS_DEFAULT_PROFILES_FILE) is the start.
  dds::DomainParticipantQos qos = factory_->get_default_participant_qos();
  qos.name(options.enclave.c_str());
  const std::string user_data = "enclave=" + options.enclave + ";";
  qos.user_data().data_vec(std::vector<rtps::octet>(user_data.begin(), user_data.end()));
  const std::shared_ptr<ReceiveGate> gate = configure_transports(qos, options.localhost_only);
  configure_discovery_peers(qos, static_cast<uint32_t>(options.domain_id));
  qos.wire_protocol().builtin.readerHistoryMemoryPolicy =
    rtps::PREALLOCATED_WITH_REALLOC_MEMORY_MODE;
  qos.wire_protocol().builtin.writerHistoryMemoryPolicy =
    rtps::PREALLOCATED_WITH_REALLOC_MEMORY_MODE;

  // Only discovery callbacks reach the participant listener; data goes to the readers' own.
  participant_ = factory_->create_participant(
    static_cast<dds::DomainId_t>(options.domain_id), qos, this, dds::StatusMask::none());
  // The participant's receivers are attached now: what its peers sent in answer to its first
  // announcement meanwhile can be processed.
  if (gate) {
    gate->open();
  }
  if (participant_ == nullptr) {
    throw std::runtime_error(
      "failed to create a DDS participant on domain " + std::to_string(options.domain_id));
  }
  try {
    if (
      participant_->register_content_filter_factory(
        content_filter_class_name, &content_filter_factory_) != ReturnCode_t::RETCODE_OK) {
      throw std::runtime_error("failed to register the content filter factory");
    }
    publisher_ = participant_->create_publisher(dds::PUBLISHER_QOS_DEFAULT);
    subscriber_ = participant_->create_subscriber(dds::SUBSCRIBER_QOS_DEFAULT);
    if (publisher_ == nullptr || subscriber_ == nullptr) {
      throw std::runtime_error("failed to create the DDS publisher and subscriber");
    }
    graph_.start(participant_, publisher_, subscriber_);
  } catch (...) {
    release_participant();
    throw;
  }
}

FastDdsParticipant::~FastDdsParticipant()
{
  release_participant();
}

template <typename CreateT>
auto FastDdsParticipant::create_on_topic(
  const std::string & topic_fqn, const rosidl_message_type_support_t * type_support,
  const char * what, CreateT create)
{
  std::lock_guard<std::mutex> lock(entities_mutex_);
  dds::Topic * topic = acquire_topic(topic_fqn, type_support);
  auto * entity = create(topic);
  if (entity == nullptr) {
    release_topic(topic_fqn);
    throw std::runtime_error(
      std::string("failed to create a DDS ") + what + " for topic '" + topic_fqn +
      "' (the middleware refused its QoS or type)");
  }
  return entity;
}

std::unique_ptr<DdsWriter> FastDdsParticipant::create_writer(
  const void * node, const std::string & topic_fqn,
  const rosidl_message_type_support_t * type_support, const QoS & qos)
{
  const dds::DataWriterQos dds_qos = writer_qos(*publisher_, topic_fqn, qos);
  // The companion writer first: readers that match the writer find it ready.
  std::unique_ptr<SharedSamplePath> shared =
    open_shared_path(node, topic_fqn, type_support, dds_qos);
  auto listener = std::make_unique<WriterListener>(
    logger_name(node), topic_fqn, shared ? &shared->route : nullptr);
  dds::DataWriter * writer = nullptr;
  try {
    writer = create_on_topic(topic_fqn, type_support, "writer", [&](dds::Topic * topic) {
      dds::StatusMask mask = dds::StatusMask::offered_incompatible_qos();
      if (shared) {
        mask << dds::StatusMask::publication_matched();
      }
      return publisher_->create_datawriter(topic, dds_qos, listener.get(), mask);
    });
  } catch (...) {
    if (shared) {
      close_shared_path(*shared, topic_fqn);
    }
    throw;
  }
  // The writer object owns the DDS writers from here; it takes entities_mutex_ when it goes.
  auto result = std::make_unique<FastDdsWriter>(
    shared_from_this(), std::move(listener), writer, topic_fqn, type_support, std::move(shared));
  graph_.add_local_endpoint(node, true, writer->guid(), topic_fqn);
  return result;
}

std::unique_ptr<SharedSamplePath> FastDdsParticipant::open_shared_path(
  const void * node, const std::string & topic_fqn,
  const rosidl_message_type_support_t * type_support, const dds::DataWriterQos & qos)
{
  // A ring keeps the last samples only and nothing for late joiners: no shared samples for
  // writers that keep all, or keep history for readers to come.
  if (
    shared_memory_domain().empty() || !may_carry_large_samples(type_support) ||
    qos.history().kind != dds::KEEP_LAST_HISTORY_QOS ||
    qos.durability().kind != dds::VOLATILE_DURABILITY_QOS) {
    return nullptr;
  }
  auto path = std::make_unique<SharedSamplePath>(
    static_cast<uint32_t>(std::max(qos.history().depth, 1)) + kSharedSlotsBeyondDepth);
  path->listener =
    std::make_unique<WriterListener>(logger_name(node), topic_fqn, &path->route, true);
  std::lock_guard<std::mutex> lock(entities_mutex_);
  if (dds::Topic * topic = acquire_shared_topic(topic_fqn)) {
    path->writer = publisher_->create_datawriter(
      topic, qos, path->listener.get(), dds::StatusMask::publication_matched());
    if (path->writer == nullptr) {
      release_topic(shared_sample_topic(topic_fqn));
    }
  }
  if (path->writer == nullptr) {
    RCUTILS_LOG_WARN_NAMED(
      "rclcpp",
      "topic '%s': no writer for shared samples; large samples go through the "
      "middleware",
      topic_fqn.c_str());
    return nullptr;
  }
  return path;
}

dds::Topic * FastDdsParticipant::acquire_shared_topic(const std::string & topic_fqn)
{
  const std::string name = shared_sample_topic(topic_fqn);
  try {
    return acquire_topic(
      name, name, SharedSampleReferenceType::kName, [] { return new SharedSampleReferenceType(); });
  } catch (const std::runtime_error &) {
    // The caller warns and goes on without shared samples.
    return nullptr;
  }
}

void FastDdsParticipant::close_shared_path(SharedSamplePath & path, const std::string & topic_fqn)
{
  std::lock_guard<std::mutex> lock(entities_mutex_);
  path.writer->set_listener(nullptr);
  publisher_->delete_datawriter(path.writer);
  release_topic(shared_sample_topic(topic_fqn));
}

std::unique_ptr<SharedSampleInput> FastDdsParticipant::open_shared_input(
  const ReaderRecipe & recipe, std::function<void()> on_data)
{
  if (
    shared_memory_domain().empty() || !may_carry_large_samples(recipe.type_support) ||
    !recipe.options.filter_expression.empty()) {
    return nullptr;
  }
  auto input = std::make_unique<SharedSampleInput>();
  input->listener = std::make_unique<ReaderListener>(
    std::move(on_data), logger_name(recipe.node), recipe.topic_fqn, &input->maps);
  // References carry no history: the companion is volatile whatever the reader asks.
  dds::DataReaderQos qos = reader_qos(*subscriber_, recipe.topic_fqn, recipe.qos);
  qos.durability().kind = dds::VOLATILE_DURABILITY_QOS;
  std::lock_guard<std::mutex> lock(entities_mutex_);
  if (dds::Topic * topic = acquire_shared_topic(recipe.topic_fqn)) {
    input->reader = subscriber_->create_datareader(
      topic, qos, input->listener.get(),
      dds::StatusMask::data_available() << dds::StatusMask::subscription_matched());
    if (input->reader == nullptr) {
      release_topic(shared_sample_topic(recipe.topic_fqn));
    }
  }
  if (input->reader == nullptr) {
    RCUTILS_LOG_WARN_NAMED(
      "rclcpp",
      "topic '%s': no reader for shared samples; large samples come through the "
      "middleware",
      recipe.topic_fqn.c_str());
    return nullptr;
  }
  return input;
}

void FastDdsParticipant::close_shared_input(
  SharedSampleInput & input, const std::string & topic_fqn)
{
  std::lock_guard<std::mutex> lock(entities_mutex_);
  input.reader->set_listener(nullptr);
  subscriber_->delete_datareader(input.reader);
  release_topic(shared_sample_topic(topic_fqn));
}

std::unique_ptr<DdsReader> FastDdsParticipant::create_reader(
  const void * node, const std::string & topic_fqn,
  const rosidl_message_type_support_t * type_support, const QoS & qos,
  std::function<void()> on_data, const DdsEndpointOptions & options)
{
  auto listener = std::make_unique<ReaderListener>(on_data, logger_name(node), topic_fqn);
  ReaderRecipe recipe{node, topic_fqn, type_support, qos, options};
  // The reader of references first, so that the route a writer sees never has the reader
  // without it.
  std::unique_ptr<SharedSampleInput> shared = open_shared_input(recipe, on_data);
  ReaderEntities entities;
  try {
    entities = open_reader(recipe, listener.get());
  } catch (...) {
    if (shared) {
      close_shared_input(*shared, topic_fqn);
    }
    throw;
  }
  // The reader object owns the DDS entities from here; it closes them when it goes.
  return std::make_unique<FastDdsReader>(
    shared_from_this(), std::move(listener), entities, std::move(recipe), std::move(on_data),
    std::move(shared));
}

ReaderEntities FastDdsParticipant::open_reader(
  const ReaderRecipe & recipe, ReaderListener * listener)
{
  const auto requirement = recipe.options.unique_network_flow_endpoints;
  const bool unique_flows = requirement == RMW_UNIQUE_NETWORK_FLOW_ENDPOINTS_STRICTLY_REQUIRED ||
                            requirement == RMW_UNIQUE_NETWORK_FLOW_ENDPOINTS_OPTIONALLY_REQUIRED;
  const bool filtered = !recipe.options.filter_expression.empty();
  ReaderEntities entities;
  entities.reader =
    create_on_topic(recipe.topic_fqn, recipe.type_support, "reader", [&](dds::Topic * topic) {
      dds::TopicDescription * description = topic;
      if (filtered) {
        entities.filtered_topic = participant_->create_contentfilteredtopic(
          topic->get_name() + "_filtered_" + std::to_string(++filtered_topics_made_), topic,
          recipe.options.filter_expression, recipe.options.expression_parameters,
          content_filter_class_name);
        if (entities.filtered_topic == nullptr) {
          return static_cast<dds::DataReader *>(nullptr);
        }
        description = entities.filtered_topic;
      }
      const dds::DataReaderQos base_qos = reader_qos(*subscriber_, recipe.topic_fqn, recipe.qos);
      const dds::StatusMask mask = dds::StatusMask::data_available()
                                   << dds::StatusMask::requested_incompatible_qos();
      dds::DataReader * created = nullptr;
      if (!unique_flows) {
        created = subscriber_->create_datareader(description, base_qos, listener, mask);
      } else {
        // Fast DDS gives the reader listening ports of its own when asked by this property;
        // an optional request falls back to the shared ones as rmw_fastrtps does.
        dds::DataReaderQos unique_qos = base_qos;
        if (
          eprosima::fastrtps::rtps::PropertyPolicyHelper::find_property(
            unique_qos.properties(), "fastdds.unique_network_flows") == nullptr) {
          unique_qos.properties().properties().emplace_back("fastdds.unique_network_flows", "");
        }
        created = subscriber_->create_datareader(description, unique_qos, listener, mask);
        if (
          created == nullptr &&
          requirement == RMW_UNIQUE_NETWORK_FLOW_ENDPOINTS_OPTIONALLY_REQUIRED) {
          created = subscriber_->create_datareader(description, base_qos, listener, mask);
        }
      }
      if (created == nullptr && entities.filtered_topic != nullptr) {
        participant_->delete_contentfilteredtopic(entities.filtered_topic);
        entities.filtered_topic = nullptr;
      }
      return created;
    });
  graph_.add_local_endpoint(recipe.node, false, entities.reader->guid(), recipe.topic_fqn);
  return entities;
}

void FastDdsParticipant::close_reader(
  const ReaderEntities & entities, const std::string & topic_fqn)
{
  graph_.remove_local_endpoint(false, entities.reader->guid());
  std::lock_guard<std::mutex> lock(entities_mutex_);
  entities.reader->set_listener(nullptr);
  subscriber_->delete_datareader(entities.reader);
  if (entities.filtered_topic != nullptr) {
    participant_->delete_contentfilteredtopic(entities.filtered_topic);
  }
  release_topic(topic_fqn);
}

void FastDdsParticipant::on_publisher_discovery(
  dds::DomainParticipant *, rtps::WriterDiscoveryInfo && info)
{
  graph_.on_endpoint(
    true, info.info.guid(), info.info.topicName().to_string(),
    info.status == rtps::WriterDiscoveryInfo::REMOVED_WRITER);
}

void FastDdsParticipant::on_subscriber_discovery(
  dds::DomainParticipant *, rtps::ReaderDiscoveryInfo && info)
{
  graph_.on_endpoint(
    false, info.info.guid(), info.info.topicName().to_string(),
    info.status == rtps::ReaderDiscoveryInfo::REMOVED_READER);
}

void FastDdsParticipant::on_participant_discovery(
  dds::DomainParticipant *, rtps::ParticipantDiscoveryInfo && info)
{
  if (
    info.status == rtps::ParticipantDiscoveryInfo::REMOVED_PARTICIPANT ||
    info.status == rtps::ParticipantDiscoveryInfo::DROPPED_PARTICIPANT) {
    graph_.on_participant_removed(info.info.m_guid);
  }
}

void FastDdsParticipant::destroy_writer(dds::DataWriter * writer, const std::string & topic_fqn)
{
  graph_.remove_local_endpoint(true, writer->guid());
  std::lock_guard<std::mutex> lock(entities_mutex_);
  writer->set_listener(nullptr);
  publisher_->delete_datawriter(writer);
  release_topic(topic_fqn);
}

void FastDdsParticipant::release_participant()
{
  participant_->set_listener(nullptr);
  graph_.stop();
  participant_->delete_contained_entities();
  participant_->unregister_content_filter_factory(content_filter_class_name);
  factory_->delete_participant(participant_);
}

dds::Topic * FastDdsParticipant::acquire_topic(
  const std::string & topic_fqn, const rosidl_message_type_support_t * type_support)
{
  return acquire_topic(
    topic_fqn, dds_topic_name(topic_fqn), dds_type_name(type_support),
    [type_support] { return new MessageType(type_support); });
}

dds::Topic * FastDdsParticipant::acquire_topic(
  const std::string & key, const std::string & dds_name, const std::string & type_name,
  const std::function<dds::TopicDataType *()> & make_type)
{
  auto found = topics_.find(key);
  if (found != topics_.end()) {
    if (found->second.topic->get_type_name() != type_name) {
      throw std::runtime_error(
        "topic '" + key + "' already has type '" + found->second.topic->get_type_name() +
        "', not '" + type_name + "'");
    }
    ++found->second.users;
    return found->second.topic;
  }
  if (types_.count(type_name) == 0) {
    dds::TypeSupport type(make_type());
    if (type.register_type(participant_) != ReturnCode_t::RETCODE_OK) {
      throw std::runtime_error("failed to register DDS type '" + type_name + "'");
    }
    types_.emplace(type_name, type);
  }
  dds::Topic * topic = participant_->create_topic(dds_name, type_name, dds::TOPIC_QOS_DEFAULT);
  if (topic == nullptr) {
    throw std::runtime_error("failed to create DDS topic for '" + key + "'");
  }
  topics_.emplace(key, TopicEntry{topic, 1});
  return topic;
}

void FastDdsParticipant::release_topic(const std::string & key)
{
  auto found = topics_.find(key);
  if (found != topics_.end() && --found->second.users == 0) {
    participant_->delete_topic(found->second.topic);
    topics_.erase(found);
  }
}

std::shared_ptr<DdsParticipant> create_dds_participant(const DdsParticipantOptions & options)
{
  return std::make_shared<FastDdsParticipant>(options);
}

}  // namespace detail
}  // namespace rclcpp
