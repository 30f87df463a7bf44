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

// Writing and taking samples through the middleware, and the warnings about peers that a
// writer or reader cannot talk to, or whose messages cannot be read.

#include "dds_endpoints.hpp"

#include <fastdds/rtps/common/Locator.h>
#include <fastrtps/utils/IPLocator.h>
#include <fastdds/dds/core/status/PublicationMatchedStatus.hpp>
#include <fastdds/dds/core/status/SubscriptionMatchedStatus.hpp>
#include <fastdds/dds/subscriber/SampleInfo.hpp>

#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "dds_message_type.hpp"
#include "dds_participant.hpp"
#include "dds_qos.hpp"
#include "rclcpp/detail/cdr.hpp"
#include "rcutils/logging_macros.h"

namespace rclcpp
{
namespace detail
{

namespace dds = eprosima::fastdds::dds;

namespace
{

// The GUID behind a matched peer's instance handle, as a ROS gid's 16 bytes.
std::array<uint8_t, 16> guid_bytes(const eprosima::fastrtps::rtps::InstanceHandle_t & handle)
{
  std::array<uint8_t, 16> bytes{};
  std::memcpy(bytes.data(), handle.value, bytes.size());
  return bytes;
}

std::array<uint8_t, 16> guid_bytes(const eprosima::fastrtps::rtps::GUID_t & guid)
{
  std::array<uint8_t, 16> bytes{};
  std::memcpy(bytes.data(), guid.guidPrefix.value, sizeof(guid.guidPrefix.value));
  std::memcpy(
    bytes.data() + sizeof(guid.guidPrefix.value), guid.entityId.value, sizeof(guid.entityId.value));
  return bytes;
}

// A reader of references says in the rings it opens which samples it is done with, under the
// key its writers see it by.
void name_shared_reader(SharedSampleInput * input)
{
  if (input != nullptr && input->reader != nullptr) {
    input->maps.set_reader(guid_bytes(input->reader->guid()));
  }
}

void fill_message_info(
  rmw_message_info_t & message_info, const dds::SampleInfo & info, uint64_t taken,
  const std::array<uint8_t, 16> & publisher)
{
  static_assert(sizeof(publisher) <= RMW_GID_STORAGE_SIZE, "a DDS GUID fits in a ROS gid");
  message_info = rmw_message_info_t{};
  message_info.source_timestamp = info.source_timestamp.to_ns();
  message_info.received_timestamp = info.reception_timestamp.to_ns();
  message_info.publication_sequence_number = info.sample_identity.sequence_number().to64long();
  message_info.reception_sequence_number = taken;
  message_info.publisher_gid.implementation_identifier = "rmw_fastrtps_cpp";
  std::memcpy(message_info.publisher_gid.data, publisher.data(), publisher.size());
}

}  // namespace

WriterListener::WriterListener(
  std::string logger_name, std::string topic_fqn, SharedSampleRoute * route, bool companion)
: logger_name_(std::move(logger_name)),
  topic_fqn_(std::move(topic_fqn)),
  route_(route),
  companion_(companion)
{
}

void WriterListener::on_publication_matched(
  dds::DataWriter *, const dds::PublicationMatchedStatus & status)
{
  if (route_ == nullptr || status.current_count_change == 0) {
    return;
  }
  std::array<uint8_t, 12> participant{};
  std::memcpy(participant.data(), status.last_subscription_handle.value, participant.size());
  route_->on_matched(companion_, participant, status.current_count_change);
  if (companion_) {
    route_->on_follower_matched(
      guid_bytes(status.last_subscription_handle), status.current_count_change);
  }
}

void WriterListener::on_offered_incompatible_qos(
  dds::DataWriter *, const dds::OfferedIncompatibleQosStatus & status)
{
  if (companion_) {
    return;
  }
  RCUTILS_LOG_WARN_NAMED(
    logger_name_.c_str(),
    "New subscription discovered on topic '%s', requesting incompatible QoS. No messages "
    "will be sent to it. Last incompatible policy: %s",
    topic_fqn_.c_str(), ros_policy_name(status.last_policy_id));
}

ReaderListener::ReaderListener(
  std::function<void()> on_data, std::string logger_name, std::string topic_fqn,
  SharedSampleMaps * maps)
: on_data_(std::move(on_data)),
  logger_name_(std::move(logger_name)),
  topic_fqn_(std::move(topic_fqn)),
  maps_(maps)
{
}

void ReaderListener::on_subscription_matched(
  dds::DataReader *, const dds::SubscriptionMatchedStatus & status)
{
  if (maps_ != nullptr && status.current_count_change < 0) {
    maps_->forget(guid_bytes(status.last_publication_handle));
  }
}

void ReaderListener::on_data_available(dds::DataReader *)
{
  if (on_data_) {
    on_data_();
  }
}

void ReaderListener::on_requested_incompatible_qos(
  dds::DataReader *, const dds::RequestedIncompatibleQosStatus & status)
{
  if (maps_ != nullptr) {
    return;
  }
  RCUTILS_LOG_WARN_NAMED(
    logger_name_.c_str(),
    "New publisher discovered on topic '%s', offering incompatible QoS. No messages will be "
    "received from it. Last incompatible policy: %s",
    topic_fqn_.c_str(), ros_policy_name(status.last_policy_id));
}

FastDdsWriter::FastDdsWriter(
  std::shared_ptr<FastDdsParticipant> participant, std::unique_ptr<WriterListener> listener,
  dds::DataWriter * writer, std::string topic_fqn,
  const rosidl_message_type_support_t * type_support, std::unique_ptr<SharedSamplePath> shared)
: participant_(std::move(participant)),
  shared_(std::move(shared)),
  listener_(std::move(listener)),
  writer_(writer),
  topic_fqn_(std::move(topic_fqn)),
  type_support_(type_support)
{
}

FastDdsWriter::~FastDdsWriter()
{
  if (shared_) {
    participant_->close_shared_path(*shared_, topic_fqn_);
  }
  participant_->destroy_writer(writer_, topic_fqn_);
}

bool FastDdsWriter::write_shared(const void * message)
{
  if (!shared_ || !shared_->route.every_reader_follows()) {
    return false;
  }
  const size_t size = cdr_serialized_size(type_support_, message);
  if (size < kSharedSampleMinSize) {
    return false;
  }
  std::unique_lock<std::mutex> lock(shared_->mutex);
  if (shared_->broken) {
    return false;
  }
  SharedSampleReference reference;
  try {
    const std::vector<SharedReaderKey> followers = shared_->route.followers();
    uint8_t * slot = shared_->ring.begin_write(size, &followers);
    cdr_serialize(type_support_, message, slot, size);
    reference = shared_->ring.end_write(size);
  } catch (const std::system_error & e) {
    shared_->broken = true;
    RCUTILS_LOG_WARN_NAMED(
      "rclcpp", "topic '%s': shared memory refused a sample (%s); sending through the middleware",
      topic_fqn_.c_str(), e.what());
    return false;
  }
  lock.unlock();
  reference.writer_gid = guid_bytes(writer_->guid());
  if (!shared_->writer->write(&reference)) {
    throw std::runtime_error("failed to publish on topic '" + topic_fqn_ + "' (shared memory)");
  }
  return true;
}

void FastDdsWriter::write(const void * message)
{
  try {
    if (write_shared(message)) {
      return;
    }
  } catch (const CdrError & e) {
    throw std::runtime_error("failed to publish on topic '" + topic_fqn_ + "': " + e.what());
  }
  SampleRef ref;
  ref.message_in = message;
  if (!writer_->write(&ref)) {
    if (!ref.error.empty()) {
      throw std::runtime_error("failed to publish on topic '" + topic_fqn_ + "': " + ref.error);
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

bool FastDdsWriter::wait_for_acknowledgments(std::chrono::nanoseconds timeout)
{
  eprosima::fastrtps::Duration_t max_wait = eprosima::fastrtps::c_TimeInfinite;
  if (timeout >= std::chrono::nanoseconds::zero()) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    max_wait = eprosima::fastrtps::Duration_t(
      static_cast<int32_t>(seconds.count()), static_cast<uint32_t>((timeout - seconds).count()));
  }
  // Fast DDS answers a timeout with RETCODE_ERROR (it has no other failure here); rmw_fastrtps
  // takes every answer but OK as a timeout, and so does this.
  return writer_->wait_for_acknowledgments(max_wait) == ReturnCode_t::RETCODE_OK;
}

std::vector<rclcpp::NetworkFlowEndpoint> FastDdsWriter::network_flow_endpoints() const
{
  eprosima::fastrtps::rtps::LocatorList_t locators;
  writer_->get_sending_locators(locators);
  return network_flow_endpoints_of(locators);
}

FastDdsReader::FastDdsReader(
  std::shared_ptr<FastDdsParticipant> participant, std::unique_ptr<ReaderListener> listener,
  ReaderEntities entities, ReaderRecipe recipe, std::function<void()> on_data,
  std::unique_ptr<SharedSampleInput> shared)
: participant_(std::move(participant)),
  listener_(std::move(listener)),
  recipe_(std::move(recipe)),
  on_data_(std::move(on_data)),
  shared_(std::move(shared)),
  entities_(entities)
{
  name_shared_reader(shared_.get());
}

FastDdsReader::~FastDdsReader()
{
  if (shared_) {
    participant_->close_shared_input(*shared_, recipe_.topic_fqn);
  }
  participant_->close_reader(entities_, recipe_.topic_fqn);
}

bool FastDdsReader::has_data() const
{
  std::lock_guard<std::mutex> lock(entities_mutex_);
  return entities_.reader->get_unread_count() > 0 ||
         (shared_ && shared_->reader->get_unread_count() > 0);
}

bool FastDdsReader::content_filtered() const
{
  std::lock_guard<std::mutex> lock(entities_mutex_);
  return entities_.filtered_topic != nullptr;
}

void FastDdsReader::set_content_filter(
  const std::string & expression, const std::vector<std::string> & parameters)
{
  std::unique_lock<std::mutex> lock(entities_mutex_);
  if (entities_.filtered_topic == nullptr && expression.empty()) {
    throw std::runtime_error(
      "topic '" + recipe_.topic_fqn + "': current subscriber has no content filter topic");
  }
  if (entities_.filtered_topic != nullptr && !expression.empty()) {
    if (
      entities_.filtered_topic->set_filter_expression(expression, parameters) !=
      ReturnCode_t::RETCODE_OK) {
      throw std::runtime_error(
        "topic '" + recipe_.topic_fqn + "': the middleware refused the filter expression");
    }
    recipe_.options.filter_expression = expression;
    recipe_.options.expression_parameters = parameters;
    return;
  }
  // Gaining or losing a filter takes a new reader; the samples the old one held are dropped.
  // A filtered reader reads no shared samples: the filter runs on what the middleware brings.
  ReaderRecipe changed = recipe_;
  changed.options.filter_expression = expression;
  changed.options.expression_parameters = parameters;
  lock.unlock();
  const ReaderEntities created = participant_->open_reader(changed, listener_.get());
  std::unique_ptr<SharedSampleInput> shared = participant_->open_shared_input(changed, on_data_);
  name_shared_reader(shared.get());
  lock.lock();
  const ReaderEntities previous = entities_;
  entities_ = created;
  recipe_ = std::move(changed);
  std::swap(shared_, shared);
  lock.unlock();
  participant_->close_reader(previous, recipe_.topic_fqn);
  if (shared) {
    participant_->close_shared_input(*shared, recipe_.topic_fqn);
  }
}

void FastDdsReader::get_content_filter(
  std::string & expression, std::vector<std::string> & parameters) const
{
  std::lock_guard<std::mutex> lock(entities_mutex_);
  if (entities_.filtered_topic == nullptr) {
    throw std::runtime_error(
      "topic '" + recipe_.topic_fqn + "': current subscriber has no content filter topic");
  }
  expression = entities_.filtered_topic->get_filter_expression();
  entities_.filtered_topic->get_expression_parameters(parameters);
}

bool FastDdsReader::take(void * message, rmw_message_info_t * message_info)
{
  std::lock_guard<std::mutex> lock(entities_mutex_);
  // A writer whose samples straddle the size sends the large ones through the ring and the
  // others through the middleware: the older of the two waiting samples goes first, so that
  // the subscription gets them in the order written.
  if (shared_first() && take_shared(message, message_info)) {
    return true;
  }
  return take_middleware(message, message_info) || take_shared(message, message_info);
}

bool FastDdsReader::shared_first() const
{
  dds::SampleInfo shared_info;
  if (
    !shared_ || shared_->reader->get_first_untaken_info(&shared_info) != ReturnCode_t::RETCODE_OK) {
    return false;
  }
  dds::SampleInfo info;
  if (entities_.reader->get_first_untaken_info(&info) != ReturnCode_t::RETCODE_OK) {
    return true;
  }
  // Both writers of a publisher stamp their samples from one clock.
  return shared_info.source_timestamp < info.source_timestamp;
}

bool FastDdsReader::take_middleware(void * message, rmw_message_info_t * message_info)
{
  SampleRef ref;
  ref.message_out = message;
  dds::SampleInfo info;
  bool taken = false;
  while (entities_.reader->take_next_sample(&ref, &info) == ReturnCode_t::RETCODE_OK) {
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
    return false;
  }
  if (!taken) {
    return false;
  }
  ++taken_;
  if (message_info != nullptr) {
    fill_message_info(*message_info, info, taken_, guid_bytes(info.sample_identity.writer_guid()));
  }
  return true;
}

// A reference that cannot be followed (its sample overwritten by a writer far ahead, its ring
// gone with its writer) is reported like a sample that does not deserialize, and the next one
// is tried.
bool FastDdsReader::take_shared(void * message, rmw_message_info_t * message_info)
{
  if (!shared_) {
    return false;
  }
  SharedSampleReference reference;
  dds::SampleInfo info;
  while (shared_->reader->take_next_sample(&reference, &info) == ReturnCode_t::RETCODE_OK) {
    if (!info.valid_data) {
      continue;
    }
    std::string why;
    const bool read = shared_->maps.read(
      guid_bytes(info.sample_identity.writer_guid()), reference,
      [&](const uint8_t * data, size_t size) {
        cdr_deserialize(recipe_.type_support, data, size, message);
      },
      why);
    if (!read) {
      report_unreadable(why);
      continue;
    }
    ++taken_;
    if (message_info != nullptr) {
      fill_message_info(*message_info, info, taken_, reference.writer_gid);
    }
    return true;
  }
  return false;
}

// One line a second at most, with the count of messages dropped since the last one, so that a
// peer sending garbage at frame rate cannot flood the log.
void FastDdsReader::report_unreadable(const std::string & reason)
{
  ++unreadable_;
  const auto now = std::chrono::steady_clock::now();
  if (
    last_report_ != std::chrono::steady_clock::time_point{} &&
    now - last_report_ < std::chrono::seconds(1)) {
    return;
  }
  RCUTILS_LOG_ERROR_NAMED(
    "rclcpp", "dropped %zu message(s) on topic '%s' that could not be read: %s", unreadable_,
    recipe_.topic_fqn.c_str(), reason.c_str());
  unreadable_ = 0;
  last_report_ = now;
}

size_t FastDdsReader::matched_count() const
{
  dds::SubscriptionMatchedStatus status;
  std::lock_guard<std::mutex> lock(entities_mutex_);
  entities_.reader->get_subscription_matched_status(status);
  return static_cast<size_t>(status.current_count);
}

std::vector<rclcpp::NetworkFlowEndpoint> FastDdsReader::network_flow_endpoints() const
{
  eprosima::fastrtps::rtps::LocatorList_t locators;
  std::lock_guard<std::mutex> lock(entities_mutex_);
  entities_.reader->get_listening_locators(locators);
  return network_flow_endpoints_of(locators);
}

std::vector<rclcpp::NetworkFlowEndpoint> network_flow_endpoints_of(
  const eprosima::fastrtps::rtps::LocatorList_t & locators)
{
  using eprosima::fastrtps::rtps::IPLocator;
  std::vector<rclcpp::NetworkFlowEndpoint> endpoints;
  for (const auto & locator : locators) {
    std::string transport = "Unknown";
    std::string internet = "Unknown";
    if (locator.kind == LOCATOR_KIND_UDPv4 || locator.kind == LOCATOR_KIND_UDPv6) {
      transport = "UDP";
    } else if (locator.kind == LOCATOR_KIND_TCPv4 || locator.kind == LOCATOR_KIND_TCPv6) {
      transport = "TCP";
    }
    if (locator.kind == LOCATOR_KIND_UDPv4 || locator.kind == LOCATOR_KIND_TCPv4) {
      internet = "IPv4";
    } else if (locator.kind == LOCATOR_KIND_UDPv6 || locator.kind == LOCATOR_KIND_TCPv6) {
      internet = "IPv6";
    }
    endpoints.emplace_back(
      transport, internet, static_cast<uint16_t>(IPLocator::getPhysicalPort(locator)), 0, 0,
      IPLocator::ip_to_string(locator));
  }
  return endpoints;
}

}  // namespace detail
}  // namespace rclcpp
