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

// A participant's writers and readers: the objects that own one DDS writer or reader each,
// and the listeners that signal data and warn about incompatible QoS as ROS 2 does.

#ifndef RCLCPP__DDS_ENDPOINTS_HPP_
#define RCLCPP__DDS_ENDPOINTS_HPP_

#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/publisher/DataWriterListener.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/DataReaderListener.hpp>
#include <fastdds/dds/topic/ContentFilteredTopic.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dds_shared_samples.hpp"
#include "rclcpp/detail/dds.hpp"

namespace rclcpp
{
namespace detail
{

class FastDdsParticipant;

/// Tells the writer's node when a subscription cannot receive from it, and the writer's route
/// for shared samples (when it has one) which readers matched.
class WriterListener : public eprosima::fastdds::dds::DataWriterListener
{
public:
  /// `companion`: listens to the writer of references, whose peers the node need not hear of.
  WriterListener(
    std::string logger_name, std::string topic_fqn, SharedSampleRoute * route = nullptr,
    bool companion = false);

  void on_offered_incompatible_qos(
    eprosima::fastdds::dds::DataWriter *,
    const eprosima::fastdds::dds::OfferedIncompatibleQosStatus & status) override;

  void on_publication_matched(
    eprosima::fastdds::dds::DataWriter *,
    const eprosima::fastdds::dds::PublicationMatchedStatus & status) override;

private:
  std::string logger_name_;
  std::string topic_fqn_;
  SharedSampleRoute * route_;
  bool companion_;
};

/// Forwards "data available" to the owner of the reader, and tells the reader's node when a
/// publisher cannot reach it; nothing else runs on the middleware's thread.
class ReaderListener : public eprosima::fastdds::dds::DataReaderListener
{
public:
  /// `maps`: the reader of references whose writers' rings are closed when they go.
  ReaderListener(
    std::function<void()> on_data, std::string logger_name, std::string topic_fqn,
    SharedSampleMaps * maps = nullptr);

  void on_data_available(eprosima::fastdds::dds::DataReader *) override;

  void on_requested_incompatible_qos(
    eprosima::fastdds::dds::DataReader *,
    const eprosima::fastdds::dds::RequestedIncompatibleQosStatus & status) override;

  void on_subscription_matched(
    eprosima::fastdds::dds::DataReader *,
    const eprosima::fastdds::dds::SubscriptionMatchedStatus & status) override;

private:
  std::function<void()> on_data_;
  std::string logger_name_;
  std::string topic_fqn_;
  SharedSampleMaps * maps_;
};

/// A writer's other way for large samples: its ring, the writer of references to it on the
/// companion topic, and which readers can follow them.
struct SharedSamplePath
{
  explicit SharedSamplePath(uint32_t slots) : ring(slots) {}

  SharedSampleRoute route;
  std::unique_ptr<WriterListener> listener;
  eprosima::fastdds::dds::DataWriter * writer = nullptr;
  // Guards the ring and `broken` between threads publishing at once.
  std::mutex mutex;
  SharedSampleRing ring;
  // Set when shared memory failed; the writer then keeps to the middleware.
  bool broken = false;
};

/// A reader's side of shared samples: the reader of references and the rings it opened.
struct SharedSampleInput
{
  SharedSampleMaps maps;
  std::unique_ptr<ReaderListener> listener;
  eprosima::fastdds::dds::DataReader * reader = nullptr;
};

/// Owns a DDS writer; gives it back to the participant, which it keeps alive, when it goes.
class FastDdsWriter : public DdsWriter
{
public:
  FastDdsWriter(
    std::shared_ptr<FastDdsParticipant> participant, std::unique_ptr<WriterListener> listener,
    eprosima::fastdds::dds::DataWriter * writer, std::string topic_fqn,
    const rosidl_message_type_support_t * type_support,
    std::unique_ptr<SharedSamplePath> shared = nullptr);
  ~FastDdsWriter() override;

  void write(const void * message) override;
  size_t matched_count() const override;
  bool wait_for_acknowledgments(std::chrono::nanoseconds timeout) override;
  std::vector<rclcpp::NetworkFlowEndpoint> network_flow_endpoints() const override;

private:
  // Sends the message through the ring when every reader can follow and it is large; false
  // when it should go through the middleware.
  bool write_shared(const void * message);

  std::shared_ptr<FastDdsParticipant> participant_;
  // Before the writer: the writer's listener reports to its route until the writer is gone.
  std::unique_ptr<SharedSamplePath> shared_;
  std::unique_ptr<WriterListener> listener_;
  eprosima::fastdds::dds::DataWriter * writer_;
  std::string topic_fqn_;
  const rosidl_message_type_support_t * type_support_;
};

/// Owns a DDS reader; gives it back to the participant, which it keeps alive, when it goes.
/// The DDS entities of one reader: the reader, and the content filtered topic it reads through
/// when it has a filter.
struct ReaderEntities
{
  eprosima::fastdds::dds::DataReader * reader = nullptr;
  eprosima::fastdds::dds::ContentFilteredTopic * filtered_topic = nullptr;
};

/// What a reader was made with, to make it again with another filter.
struct ReaderRecipe
{
  const void * node = nullptr;
  std::string topic_fqn;
  const rosidl_message_type_support_t * type_support = nullptr;
  QoS qos{10};
  DdsEndpointOptions options;
};

class FastDdsReader : public DdsReader
{
public:
  FastDdsReader(
    std::shared_ptr<FastDdsParticipant> participant, std::unique_ptr<ReaderListener> listener,
    ReaderEntities entities, ReaderRecipe recipe, std::function<void()> on_data,
    std::unique_ptr<SharedSampleInput> shared);
  ~FastDdsReader() override;

  bool has_data() const override;
  bool take(void * message, rmw_message_info_t * info) override;
  size_t matched_count() const override;
  std::vector<rclcpp::NetworkFlowEndpoint> network_flow_endpoints() const override;
  bool content_filtered() const override;
  void set_content_filter(
    const std::string & expression, const std::vector<std::string> & parameters) override;
  void get_content_filter(
    std::string & expression, std::vector<std::string> & parameters) const override;

private:
  void report_unreadable(const std::string & reason);
  // Whether the older waiting sample is a shared one; under entities_mutex_, as the next two.
  bool shared_first() const;
  // Takes the next sample of the middleware into `message`.
  bool take_middleware(void * message, rmw_message_info_t * info);
  // Takes the next shared sample into `message`.
  bool take_shared(void * message, rmw_message_info_t * info);

  std::shared_ptr<FastDdsParticipant> participant_;
  std::unique_ptr<ReaderListener> listener_;
  ReaderRecipe recipe_;
  // Signals the subscription; kept to make the reader of references again.
  std::function<void()> on_data_;
  // The reader of references (none with a content filter, or for small types); guarded by
  // entities_mutex_.
  std::unique_ptr<SharedSampleInput> shared_;
  // Guards entities_, which set_content_filter() may replace while another thread takes.
  mutable std::mutex entities_mutex_;
  ReaderEntities entities_;
  // Messages that could not be read since the last report, and when that was.
  size_t unreadable_ = 0;
  std::chrono::steady_clock::time_point last_report_{};
  // Samples taken so far, for the reception sequence number of the message info.
  uint64_t taken_ = 0;
};

/// Locators as network flow endpoints, as rmw_fastrtps reports them (shared-memory locators
/// count too, with an unknown protocol).
std::vector<rclcpp::NetworkFlowEndpoint> network_flow_endpoints_of(
  const eprosima::fastrtps::rtps::LocatorList_t & locators);

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP__DDS_ENDPOINTS_HPP_
