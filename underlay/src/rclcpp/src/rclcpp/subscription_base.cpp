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

// The untyped part of a subscription: its topic, its DDS reader, whether data waits and
// taking one message.

#include "rclcpp/subscription_base.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rclcpp/context.hpp"
#include "rclcpp/detail/content_filter.hpp"
#include "rclcpp/detail/dds.hpp"
#include "rclcpp/detail/wait_signal.hpp"
#include "rclcpp/exceptions.hpp"
#include "rclcpp/node_interfaces/node_base_interface.hpp"

namespace rclcpp
{

namespace
{
// rcl's code of a failure without a code of its own.
constexpr int32_t rcl_ret_error = 1;
}  // namespace

SubscriptionBase::SubscriptionBase(
  rclcpp::node_interfaces::NodeBaseInterface * node_base, const std::string & topic_name,
  const rosidl_message_type_support_t * type_support, const rclcpp::QoS & qos,
  rmw_unique_network_flow_endpoints_requirement_t unique_network_flow_endpoints,
  const rclcpp::ContentFilterOptions & content_filter)
: context_(node_base->get_context()),
  topic_name_(topic_name),
  qos_(qos),
  type_support_(type_support)
{
  detail::DdsEndpointOptions options;
  options.unique_network_flow_endpoints = unique_network_flow_endpoints;
  options.filter_expression = content_filter.filter_expression;
  options.expression_parameters = content_filter.expression_parameters;
  if (!options.filter_expression.empty()) {
    try {
      detail::ContentFilterExpression check(
        type_support, options.filter_expression, options.expression_parameters);
    } catch (const std::invalid_argument & error) {
      throw exceptions::RCLError(rcl_ret_error, error.what(), "could not create subscription");
    }
  }
  // The middleware thread only wakes the executors and wait sets; the callback runs where the
  // node spins.
  detail::WaitSignal * wait_signal = &context_->wait_signal();
  try {
    reader_ = context_->participant()->create_reader(
      node_base, topic_name_, type_support, qos_, [wait_signal]() { wait_signal->notify(); },
      options);
  } catch (const std::runtime_error & error) {
    if (unique_network_flow_endpoints != RMW_UNIQUE_NETWORK_FLOW_ENDPOINTS_STRICTLY_REQUIRED) {
      throw;
    }
    // A reader that cannot have ports of its own fails creation, as rcl reports it.
    throw exceptions::RCLError(rcl_ret_error, error.what(), "could not create subscription");
  }
}

SubscriptionBase::~SubscriptionBase() = default;

const char * SubscriptionBase::get_topic_name() const
{
  return topic_name_.c_str();
}

size_t SubscriptionBase::get_publisher_count() const
{
  return reader_->matched_count();
}

bool SubscriptionBase::has_data() const
{
  return reader_->has_data();
}

bool SubscriptionBase::take_message(void * message, rmw_message_info_t * info)
{
  return reader_->take(message, info);
}

bool SubscriptionBase::take_type_erased(void * message_out, rclcpp::MessageInfo & message_info_out)
{
  return reader_->take(message_out, &message_info_out.get_rmw_message_info());
}

std::vector<rclcpp::NetworkFlowEndpoint> SubscriptionBase::get_network_flow_endpoints() const
{
  return reader_->network_flow_endpoints();
}

bool SubscriptionBase::is_cft_enabled() const
{
  return reader_->content_filtered();
}

void SubscriptionBase::set_content_filter(
  const std::string & filter_expression, const std::vector<std::string> & expression_parameters)
{
  const char * prefix = "failed to set cft expression parameters";
  try {
    if (!filter_expression.empty()) {
      detail::ContentFilterExpression check(
        type_support_, filter_expression, expression_parameters);
    }
    reader_->set_content_filter(filter_expression, expression_parameters);
  } catch (const std::invalid_argument & error) {
    throw exceptions::RCLError(rcl_ret_error, error.what(), prefix);
  } catch (const std::runtime_error & error) {
    throw exceptions::RCLError(rcl_ret_error, error.what(), prefix);
  }
}

rclcpp::ContentFilterOptions SubscriptionBase::get_content_filter() const
{
  rclcpp::ContentFilterOptions options;
  try {
    reader_->get_content_filter(options.filter_expression, options.expression_parameters);
  } catch (const std::runtime_error & error) {
    throw exceptions::RCLError(
      rcl_ret_error, error.what(), "failed to get cft expression parameters");
  }
  return options;
}

bool SubscriptionBase::exchange_in_use_by_wait_set_state(bool in_use_state)
{
  return in_use_by_wait_set_.exchange(in_use_state);
}

}  // namespace rclcpp
