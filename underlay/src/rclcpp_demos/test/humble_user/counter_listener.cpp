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

// A component that waits on its subscription with a wait set on a thread of its own, as
// Humble's wait-set examples do, and ends the process after five counts.

#include <chrono>
#include <iostream>
#include <memory>
#include <thread>

#include "counter_adapter.hpp"
#include "rclcpp/rclcpp.hpp"

class CounterListener : public rclcpp::Node
{
public:
  explicit CounterListener(rclcpp::NodeOptions options) : Node("counter_listener", options)
  {
    auto group = create_callback_group(rclcpp::CallbackGroupType::MutuallyExclusive, false);
    rclcpp::SubscriptionOptions subscription_options;
    subscription_options.callback_group = group;
    subscription_options.require_unique_network_flow_endpoints =
      RMW_UNIQUE_NETWORK_FLOW_ENDPOINTS_STRICTLY_REQUIRED;
    subscription_ = create_subscription<Count>(
      "counts", rclcpp::QoS(10).reliable(),
      [this](const Count & count, const rclcpp::MessageInfo & info) {
        std::cout << "listener heard: " << count.value << " from a publisher: "
                  << (info.get_rmw_message_info().publication_sequence_number > 0 ? "yes" : "no")
                  << std::endl;
        if (++heard_ == 5) {
          done_->trigger();
        }
      },
      subscription_options);
    std::cout << "listener flows: " << subscription_->get_network_flow_endpoints().size()
              << std::endl;
    wait_set_.add_subscription(subscription_);
    wait_set_.add_guard_condition(done_);
    thread_ = std::thread([this]() { spin_wait_set(); });
  }

  ~CounterListener() override
  {
    if (thread_.joinable()) {
      thread_.join();
    }
  }

private:
  void spin_wait_set()
  {
    while (rclcpp::ok()) {
      const auto result = wait_set_.wait(std::chrono::milliseconds(200));
      if (result.kind() != rclcpp::WaitResultKind::Ready) {
        continue;
      }
      if (result.get_wait_set().get_rcl_wait_set().guard_conditions[0U]) {
        std::cout << "listener done" << std::endl;
        rclcpp::shutdown();
        return;
      }
      std_msgs::msg::Int32 message;
      rclcpp::MessageInfo info;
      if (subscription_->take(message, info)) {
        std::shared_ptr<void> type_erased = std::make_shared<std_msgs::msg::Int32>(message);
        subscription_->handle_message(type_erased, info);
      }
    }
  }

  rclcpp::Subscription<Count>::SharedPtr subscription_;
  std::shared_ptr<rclcpp::GuardCondition> done_ = std::make_shared<rclcpp::GuardCondition>();
  rclcpp::WaitSet wait_set_;
  int heard_ = 0;
  std::thread thread_;
};

#include "rclcpp_components/register_node_macro.hpp"

RCLCPP_COMPONENTS_REGISTER_NODE(CounterListener)
