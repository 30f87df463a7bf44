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

#ifndef RCLCPP__SUBSCRIPTION_BASE_HPP_
#define RCLCPP__SUBSCRIPTION_BASE_HPP_

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "rclcpp/macros.hpp"
#include "rclcpp/message_info.hpp"
#include "rclcpp/network_flow_endpoint.hpp"
#include "rclcpp/qos.hpp"
#include "rclcpp/subscription_content_filter_options.hpp"
#include "rclcpp/visibility_control.hpp"
#include "rmw/types.h"
#include "rosidl_runtime_c/message_type_support_struct.h"

namespace rclcpp
{

class Context;

namespace node_interfaces
{
class NodeBaseInterface;
}  // namespace node_interfaces

namespace detail
{
class DdsReader;
}  // namespace detail

/// The type-independent part of a subscription: its topic, QoS and middleware reader.
class SubscriptionBase
{
public:
  RCLCPP_SMART_PTR_DEFINITIONS_NOT_COPYABLE(SubscriptionBase)

  /// \param unique_network_flow_endpoints RMW_UNIQUE_NETWORK_FLOW_ENDPOINTS_*; a strict request
  ///   that the middleware cannot meet throws rclcpp::exceptions::RCLError
  /// \param content_filter an expression over the message's fields and its parameters
  ///   (rclcpp/detail/content_filter.hpp); an invalid one throws rclcpp::exceptions::RCLError
  RCLCPP_PUBLIC
  SubscriptionBase(
    rclcpp::node_interfaces::NodeBaseInterface * node_base, const std::string & topic_name,
    const rosidl_message_type_support_t * type_support, const rclcpp::QoS & qos,
    rmw_unique_network_flow_endpoints_requirement_t unique_network_flow_endpoints =
      RMW_UNIQUE_NETWORK_FLOW_ENDPOINTS_NOT_REQUIRED,
    const rclcpp::ContentFilterOptions & content_filter = rclcpp::ContentFilterOptions());

  RCLCPP_PUBLIC
  virtual ~SubscriptionBase();

  /// The fully qualified topic name.
  RCLCPP_PUBLIC
  const char * get_topic_name() const;

  /// Publishers matched with this subscription, in any process.
  RCLCPP_PUBLIC
  size_t get_publisher_count() const;

  RCLCPP_PUBLIC
  rclcpp::QoS get_actual_qos() const { return qos_; }

  /// True when a message waits to be taken.
  RCLCPP_PUBLIC
  bool has_data() const;

  /// Takes the next message into `message_out`, an initialised message of the subscription's
  /// ROS message type, without running the callback.
  /// \return false when no message was there.
  RCLCPP_PUBLIC
  bool take_type_erased(void * message_out, rclcpp::MessageInfo & message_info_out);

  /// A new, default-initialised message of the subscription's ROS message type.
  virtual std::shared_ptr<void> create_message() = 0;

  /// Runs the callback with a message of the subscription's ROS message type that the caller
  /// took (take(), take_type_erased()), on the calling thread.
  virtual void handle_message(
    std::shared_ptr<void> & message, const rclcpp::MessageInfo & message_info) = 0;

  /// Takes one message and runs the callback with it, on the calling (spinning) thread.
  /// \return false when no message could be taken.
  virtual bool take_and_dispatch() = 0;

  /// The network flow endpoints the subscription listens on (its DDS reader's locators).
  RCLCPP_PUBLIC
  std::vector<rclcpp::NetworkFlowEndpoint> get_network_flow_endpoints() const;

  /// Whether a content filter is applied: only messages that match it arrive.
  RCLCPP_PUBLIC
  bool is_cft_enabled() const;

  /// Sets the content filter; an empty expression removes it. Adding a filter to a
  /// subscription without one, or removing it, makes a new middleware reader (as rmw_fastrtps
  /// does): messages waiting in the old one are dropped.
  /// Throws rclcpp::exceptions::RCLError for an invalid expression or parameter, and for an
  /// empty expression on a subscription without a filter.
  RCLCPP_PUBLIC
  void set_content_filter(
    const std::string & filter_expression,
    const std::vector<std::string> & expression_parameters = {});

  /// The filter's expression and parameters; throws rclcpp::exceptions::RCLError without one.
  RCLCPP_PUBLIC
  rclcpp::ContentFilterOptions get_content_filter() const;

  /// Marks the subscription as added to (true) or removed from (false) a wait set.
  /// \return the state before.
  RCLCPP_PUBLIC
  bool exchange_in_use_by_wait_set_state(bool in_use_state);

protected:
  /// Takes the next message into an initialised message of the subscription's type.
  RCLCPP_PUBLIC
  bool take_message(void * message, rmw_message_info_t * info = nullptr);

private:
  RCLCPP_DISABLE_COPY(SubscriptionBase)

  std::shared_ptr<rclcpp::Context> context_;
  std::string topic_name_;
  rclcpp::QoS qos_;
  const rosidl_message_type_support_t * type_support_;
  std::unique_ptr<detail::DdsReader> reader_;
  std::atomic<bool> in_use_by_wait_set_{false};
};

}  // namespace rclcpp

#endif  // RCLCPP__SUBSCRIPTION_BASE_HPP_
