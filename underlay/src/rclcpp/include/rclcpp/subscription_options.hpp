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

#ifndef RCLCPP__SUBSCRIPTION_OPTIONS_HPP_
#define RCLCPP__SUBSCRIPTION_OPTIONS_HPP_

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "rclcpp/callback_group.hpp"
#include "rclcpp/publisher_options.hpp"
#include "rclcpp/subscription_content_filter_options.hpp"
#include "rclcpp/topic_statistics_state.hpp"
#include "rmw/types.h"

namespace rclcpp
{

/// Options of a subscription beyond its QoS.
template <typename Allocator>
struct SubscriptionOptionsWithAllocator
{
  /// Deliver messages that this node's own publishers sent.
  bool ignore_local_publications = false;
  /// Whether the subscription needs network flow endpoints (listening ports) of its own.
  rmw_unique_network_flow_endpoints_requirement_t require_unique_network_flow_endpoints =
    RMW_UNIQUE_NETWORK_FLOW_ENDPOINTS_NOT_REQUIRED;
  rclcpp::CallbackGroup::SharedPtr callback_group = nullptr;
  IntraProcessSetting use_intra_process_comm = IntraProcessSetting::NodeDefault;

  /// Topic statistics of the subscription: message age and period, published as
  /// statistics_msgs/MetricsMessage.
  struct TopicStatisticsOptions
  {
    /// Enable, Disable, or NodeDefault (the node's enable_topic_statistics option).
    TopicStatisticsState state = TopicStatisticsState::NodeDefault;
    /// Where the statistics go.
    std::string publish_topic = "/statistics";
    /// How often; must be greater than zero.
    std::chrono::milliseconds publish_period{std::chrono::seconds(1)};
  };

  TopicStatisticsOptions topic_stats_options;

  /// The content filter to apply; an empty expression means none.
  ContentFilterOptions content_filter_options;

  std::shared_ptr<Allocator> allocator = nullptr;
};

using SubscriptionOptions = SubscriptionOptionsWithAllocator<std::allocator<void>>;

}  // namespace rclcpp

#endif  // RCLCPP__SUBSCRIPTION_OPTIONS_HPP_
