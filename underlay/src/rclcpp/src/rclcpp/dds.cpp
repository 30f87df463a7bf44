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
// our nodes and real ROS 2 nodes see and understand each other. One participant per context,
// its writers and readers, and the warnings ROS 2 gives about them.

#include "rclcpp/detail/dds.hpp"

#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/dds/domain/DomainParticipantListener.hpp>
#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/publisher/DataWriterListener.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/DataReaderListener.hpp>
#include <fastdds/dds/subscriber/SampleInfo.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/topic/Topic.hpp>
#include <fastdds/dds/topic/TypeSupport.hpp>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "dds_graph.hpp"
#include "dds_message_type.hpp"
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
      if (limits.max_samples_per_instance > 0 &&
        limits.max_samples_per_instance < history.depth)
      {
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

// The name ROS 2 gives a policy in its incompatible-QoS warnings.
const char * ros_policy_name(dds::QosPolicyId_t policy)
{
  switch (policy) {
    case dds::DURABILITY_QOS_POLICY_ID: return "DURABILITY_QOS_POLICY";
    case dds::DEADLINE_QOS_POLICY_ID: return "DEADLINE_QOS_POLICY";
    case dds::LIVELINESS_QOS_POLICY_ID: return "LIVELINESS_QOS_POLICY";
    case dds::RELIABILITY_QOS_POLICY_ID: return "RELIABILITY_QOS_POLICY";
    case dds::HISTORY_QOS_POLICY_ID: return "HISTORY_QOS_POLICY";
    case dds::LIFESPAN_QOS_POLICY_ID: return "LIFESPAN_QOS_POLICY";
    default: return "INVALID_QOS_POLICY";
  }
}

class FastDdsParticipant;

// Tells the writer's node when a subscription cannot receive from it.
class WriterListener : public dds::DataWriterListener
{
public:
  WriterListener(std::string logger_name, std::string topic_fqn)
  : logger_name_(std::move(logger_name)), topic_fqn_(std::move(topic_fqn)) {}

  void on_offered_incompatible_qos(
    dds::DataWriter *, const dds::OfferedIncompatibleQosStatus & status) override
  {
    RCUTILS_LOG_WARN_NAMED(
      logger_name_.c_str(),
      "New subscription discovered on topic '%s', requesting incompatible QoS. No messages "
      "will be sent to it. Last incompatible policy: %s",
      topic_fqn_.c_str(), ros_policy_name(status.last_policy_id));
  }

private:
  std::string logger_name_;
  std::string topic_fqn_;
};

// Forwards "data available" to the owner of the reader, and tells the reader's node when a
// publisher cannot reach it; nothing else runs on the middleware's thread.
class ReaderListener : public dds::DataReaderListener
{
public:
  ReaderListener(std::function<void()> on_data, std::string logger_name, std::string topic_fqn)
  : on_data_(std::move(on_data)), logger_name_(std::move(logger_name)),
    topic_fqn_(std::move(topic_fqn)) {}

  void on_data_available(dds::DataReader *) override
  {
    if (on_data_) {
      on_data_();
    }
  }

  void on_requested_incompatible_qos(
    dds::DataReader *, const dds::RequestedIncompatibleQosStatus & status) override
  {
    RCUTILS_LOG_WARN_NAMED(
      logger_name_.c_str(),
      "New publisher discovered on topic '%s', offering incompatible QoS. No messages will be "
      "received from it. Last incompatible policy: %s",
      topic_fqn_.c_str(), ros_policy_name(status.last_policy_id));
  }

private:
  std::function<void()> on_data_;
  std::string logger_name_;
  std::string topic_fqn_;
};

class FastDdsWriter : public DdsWriter
{
public:
  FastDdsWriter(
    std::shared_ptr<FastDdsParticipant> participant, std::unique_ptr<WriterListener> listener,
    dds::DataWriter * writer, std::string topic_fqn);
  ~FastDdsWriter() override;

  void write(const void * message) override;
  size_t matched_count() const override;

private:
  std::shared_ptr<FastDdsParticipant> participant_;
  std::unique_ptr<WriterListener> listener_;
  dds::DataWriter * writer_;
  std::string topic_fqn_;
};

class FastDdsReader : public DdsReader
{
public:
  FastDdsReader(
    std::shared_ptr<FastDdsParticipant> participant, std::unique_ptr<ReaderListener> listener,
    dds::DataReader * reader, std::string topic_fqn);
  ~FastDdsReader() override;

  bool has_data() const override;
  bool take(void * message) override;
  size_t matched_count() const override;

private:
  void report_unreadable(const std::string & reason);

  std::shared_ptr<FastDdsParticipant> participant_;
  std::unique_ptr<ReaderListener> listener_;
  dds::DataReader * reader_;
  std::string topic_fqn_;
  // Messages that could not be read since the last report, and when that was.
  size_t unreadable_ = 0;
  std::chrono::steady_clock::time_point last_report_{};
};

class FastDdsParticipant
  : public DdsParticipant,
  public dds::DomainParticipantListener,
  public std::enable_shared_from_this<FastDdsParticipant>
{
public:
  explicit FastDdsParticipant(const DdsParticipantOptions & options)
  : factory_(dds::DomainParticipantFactory::get_shared_instance())
  {
    // The default profile of an XML file (FASTRTPS_DEFAULT_PROFILES_FILE) is the start.
    dds::DomainParticipantQos qos = factory_->get_default_participant_qos();
    qos.name(options.enclave.c_str());
    const std::string user_data = "enclave=" + options.enclave + ";";
    qos.user_data().data_vec(std::vector<rtps::octet>(user_data.begin(), user_data.end()));
    configure_transports(qos, options.localhost_only);
    qos.wire_protocol().builtin.readerHistoryMemoryPolicy =
      rtps::PREALLOCATED_WITH_REALLOC_MEMORY_MODE;
    qos.wire_protocol().builtin.writerHistoryMemoryPolicy =
      rtps::PREALLOCATED_WITH_REALLOC_MEMORY_MODE;

    // Only discovery callbacks reach the participant listener; data goes to the readers' own.
    participant_ = factory_->create_participant(
      static_cast<dds::DomainId_t>(options.domain_id), qos, this, dds::StatusMask::none());
    if (participant_ == nullptr) {
      throw std::runtime_error(
              "failed to create a DDS participant on domain " +
              std::to_string(options.domain_id));
    }
    try {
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

  ~FastDdsParticipant() override
  {
    release_participant();
  }

  void register_node(
    const void * node, const std::string & name, const std::string & namespace_) override
  {
    graph_.register_node(node, name, namespace_);
  }

  void unregister_node(const void * node) override
  {
    graph_.unregister_node(node);
  }

  std::unique_ptr<DdsWriter> create_writer(
    const void * node, const std::string & topic_fqn,
    const rosidl_message_type_support_t * type_support, const QoS & qos) override
  {
    auto listener = std::make_unique<WriterListener>(logger_name(node), topic_fqn);
    dds::DataWriter * writer = nullptr;
    {
      std::lock_guard<std::mutex> lock(entities_mutex_);
      dds::Topic * topic = acquire_topic(topic_fqn, type_support);
      dds::DataWriterQos writer_qos = publisher_->get_default_datawriter_qos();
      if (use_qos_from_xml()) {
        publisher_->get_datawriter_qos_from_profile(topic_fqn, writer_qos);
      } else {
        apply_history(writer_qos.history(), writer_qos.resource_limits(), qos);
        apply_reliability(writer_qos.reliability(), qos);
        apply_durability(writer_qos.durability(), qos);
        writer_qos.publish_mode().kind = dds::SYNCHRONOUS_PUBLISH_MODE;
        writer_qos.endpoint().history_memory_policy =
          rtps::PREALLOCATED_WITH_REALLOC_MEMORY_MODE;
        writer_qos.data_sharing().off();
        tune_reliable_writer(writer_qos.reliable_writer_qos());
      }
      writer = publisher_->create_datawriter(
        topic, writer_qos, listener.get(), dds::StatusMask::offered_incompatible_qos());
      if (writer == nullptr) {
        release_topic(topic_fqn);
        throw std::runtime_error(
                "failed to create a DDS writer for topic '" + topic_fqn +
                "' (the middleware refused its QoS or type)");
      }
    }
    // The writer object owns the DDS writer from here; it takes entities_mutex_ when it goes.
    auto result = std::make_unique<FastDdsWriter>(
      shared_from_this(), std::move(listener), writer, topic_fqn);
    graph_.add_local_endpoint(node, true, writer->guid(), topic_fqn);
    return result;
  }

  std::unique_ptr<DdsReader> create_reader(
    const void * node, const std::string & topic_fqn,
    const rosidl_message_type_support_t * type_support, const QoS & qos,
    std::function<void()> on_data) override
  {
    auto listener = std::make_unique<ReaderListener>(
      std::move(on_data), logger_name(node), topic_fqn);
    dds::DataReader * reader = nullptr;
    {
      std::lock_guard<std::mutex> lock(entities_mutex_);
      dds::Topic * topic = acquire_topic(topic_fqn, type_support);
      dds::DataReaderQos reader_qos = subscriber_->get_default_datareader_qos();
      if (use_qos_from_xml()) {
        subscriber_->get_datareader_qos_from_profile(topic_fqn, reader_qos);
      } else {
        apply_history(reader_qos.history(), reader_qos.resource_limits(), qos);
        apply_reliability(reader_qos.reliability(), qos);
        apply_durability(reader_qos.durability(), qos);
        reader_qos.endpoint().history_memory_policy =
          rtps::PREALLOCATED_WITH_REALLOC_MEMORY_MODE;
        reader_qos.data_sharing().off();
      }
      reader = subscriber_->create_datareader(
        topic, reader_qos, listener.get(),
        dds::StatusMask::data_available() << dds::StatusMask::requested_incompatible_qos());
      if (reader == nullptr) {
        release_topic(topic_fqn);
        throw std::runtime_error(
                "failed to create a DDS reader for topic '" + topic_fqn +
                "' (the middleware refused its QoS or type)");
      }
    }
    auto result = std::make_unique<FastDdsReader>(
      shared_from_this(), std::move(listener), reader, topic_fqn);
    graph_.add_local_endpoint(node, false, reader->guid(), topic_fqn);
    return result;
  }

  std::vector<std::string> node_names() const override
  {
    return graph_.node_names();
  }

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
    dds::DomainParticipant *, rtps::WriterDiscoveryInfo && info) override
  {
    graph_.on_endpoint(
      true, info.info.guid(), info.info.topicName().to_string(),
      info.status == rtps::WriterDiscoveryInfo::REMOVED_WRITER);
  }

  void on_subscriber_discovery(
    dds::DomainParticipant *, rtps::ReaderDiscoveryInfo && info) override
  {
    graph_.on_endpoint(
      false, info.info.guid(), info.info.topicName().to_string(),
      info.status == rtps::ReaderDiscoveryInfo::REMOVED_READER);
  }

  void on_participant_discovery(
    dds::DomainParticipant *, rtps::ParticipantDiscoveryInfo && info) override
  {
    if (info.status == rtps::ParticipantDiscoveryInfo::REMOVED_PARTICIPANT ||
      info.status == rtps::ParticipantDiscoveryInfo::DROPPED_PARTICIPANT)
    {
      graph_.on_participant_removed(info.info.m_guid);
    }
  }

  // Called by the writers and readers when they go.

  void destroy_writer(dds::DataWriter * writer, const std::string & topic_fqn)
  {
    graph_.remove_local_endpoint(true, writer->guid());
    std::lock_guard<std::mutex> lock(entities_mutex_);
    writer->set_listener(nullptr);
    publisher_->delete_datawriter(writer);
    release_topic(topic_fqn);
  }

  void destroy_reader(dds::DataReader * reader, const std::string & topic_fqn)
  {
    graph_.remove_local_endpoint(false, reader->guid());
    std::lock_guard<std::mutex> lock(entities_mutex_);
    reader->set_listener(nullptr);
    subscriber_->delete_datareader(reader);
    release_topic(topic_fqn);
  }

private:
  struct TopicEntry
  {
    dds::Topic * topic;
    size_t users;
  };

  std::string logger_name(const void * node) const
  {
    return graph_.node_logger_name(node).value_or("rclcpp");
  }

  // Deletes what the participant holds, in an order that stops every callback first. Also
  // undoes a constructor that failed half-way.
  void release_participant()
  {
    participant_->set_listener(nullptr);
    graph_.stop();
    participant_->delete_contained_entities();
    factory_->delete_participant(participant_);
  }

  // Topics are created once per participant and shared by its writers and readers; a topic
  // name carries one type. Called with entities_mutex_ held.
  dds::Topic * acquire_topic(
    const std::string & topic_fqn, const rosidl_message_type_support_t * type_support)
  {
    const std::string type_name = dds_type_name(type_support);
    auto found = topics_.find(topic_fqn);
    if (found != topics_.end()) {
      if (found->second.topic->get_type_name() != type_name) {
        throw std::runtime_error(
                "topic '" + topic_fqn + "' already has type '" +
                found->second.topic->get_type_name() + "', not '" + type_name + "'");
      }
      ++found->second.users;
      return found->second.topic;
    }
    if (types_.count(type_name) == 0) {
      dds::TypeSupport type(new MessageType(type_support));
      if (type.register_type(participant_) != ReturnCode_t::RETCODE_OK) {
        throw std::runtime_error("failed to register DDS type '" + type_name + "'");
      }
      types_.emplace(type_name, type);
    }
    dds::Topic * topic = participant_->create_topic(
      dds_topic_name(topic_fqn), type_name, dds::TOPIC_QOS_DEFAULT);
    if (topic == nullptr) {
      throw std::runtime_error("failed to create DDS topic for '" + topic_fqn + "'");
    }
    topics_.emplace(topic_fqn, TopicEntry{topic, 1});
    return topic;
  }

  void release_topic(const std::string & topic_fqn)
  {
    auto found = topics_.find(topic_fqn);
    if (found != topics_.end() && --found->second.users == 0) {
      participant_->delete_topic(found->second.topic);
      topics_.erase(found);
    }
  }

  std::shared_ptr<dds::DomainParticipantFactory> factory_;
  dds::DomainParticipant * participant_ = nullptr;
  dds::Publisher * publisher_ = nullptr;
  dds::Subscriber * subscriber_ = nullptr;
  // Ready before the participant is made: discovery reports from its first moment.
  DdsGraph graph_;

  std::mutex entities_mutex_;
  std::map<std::string, dds::TypeSupport> types_;
  std::map<std::string, TopicEntry> topics_;
};

FastDdsWriter::FastDdsWriter(
  std::shared_ptr<FastDdsParticipant> participant, std::unique_ptr<WriterListener> listener,
  dds::DataWriter * writer, std::string topic_fqn)
: participant_(std::move(participant)), listener_(std::move(listener)), writer_(writer),
  topic_fqn_(std::move(topic_fqn)) {}

FastDdsWriter::~FastDdsWriter()
{
  participant_->destroy_writer(writer_, topic_fqn_);
}

void FastDdsWriter::write(const void * message)
{
  SampleRef ref;
  ref.message_in = message;
  if (!writer_->write(&ref)) {
    if (!ref.error.empty()) {
      throw std::runtime_error(
              "failed to publish on topic '" + topic_fqn_ + "': " + ref.error);
    }
    throw std::runtime_error("failed to publish on topic '" + topic_fqn_ + "'");
  }
}

size_t FastDdsWriter::matched_count() const
{
  dds::PublicationMatchedStatus status;
  writer_->get_publication_matched_status(status);
  return static_cast<size_t>(status.current_count);
}

FastDdsReader::FastDdsReader(
  std::shared_ptr<FastDdsParticipant> participant, std::unique_ptr<ReaderListener> listener,
  dds::DataReader * reader, std::string topic_fqn)
: participant_(std::move(participant)), listener_(std::move(listener)), reader_(reader),
  topic_fqn_(std::move(topic_fqn)) {}

FastDdsReader::~FastDdsReader()
{
  participant_->destroy_reader(reader_, topic_fqn_);
}

bool FastDdsReader::has_data() const
{
  return reader_->get_unread_count() > 0;
}

bool FastDdsReader::take(void * message)
{
  SampleRef ref;
  ref.message_out = message;
  dds::SampleInfo info;
  bool taken = false;
  while (reader_->take_next_sample(&ref, &info) == ReturnCode_t::RETCODE_OK) {
    if (info.valid_data) {
      taken = true;
      break;
    }
    // A sample without data tells of a writer's disposal; look at the next one.
  }
  // A sample that does not deserialize is dropped by the middleware, which may then report
  // either no sample or the next one; the reason is left in ref.
  if (!ref.error.empty()) {
    report_unreadable(ref.error);
  }
  return taken && ref.error.empty();
}

// One line a second at most, with the count of messages dropped since the last one, so that a
// peer sending garbage at frame rate cannot flood the log.
void FastDdsReader::report_unreadable(const std::string & reason)
{
  ++unreadable_;
  const auto now = std::chrono::steady_clock::now();
  if (last_report_ != std::chrono::steady_clock::time_point{} &&
    now - last_report_ < std::chrono::seconds(1))
  {
    return;
  }
  RCUTILS_LOG_ERROR_NAMED(
    "rclcpp", "dropped %zu message(s) on topic '%s' that could not be read: %s", unreadable_,
    topic_fqn_.c_str(), reason.c_str());
  unreadable_ = 0;
  last_report_ = now;
}

size_t FastDdsReader::matched_count() const
{
  dds::SubscriptionMatchedStatus status;
  reader_->get_subscription_matched_status(status);
  return static_cast<size_t>(status.current_count);
}

}  // namespace

std::shared_ptr<DdsParticipant> create_dds_participant(const DdsParticipantOptions & options)
{
  return std::make_shared<FastDdsParticipant>(options);
}

}  // namespace detail
}  // namespace rclcpp
