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

// The base interface of a node: its callback groups (the default one included) and the
// entities each group holds, which executors walk.

#include "rclcpp/node_interfaces/node_base_interface.hpp"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "rclcpp/detail/names.hpp"
#include "rclcpp/detail/wait_signal.hpp"

namespace rclcpp
{
namespace node_interfaces
{

NodeBaseInterface::NodeBaseInterface(
  const std::string & name, const std::string & namespace_, rclcpp::Context::SharedPtr context)
: name_(name),
  namespace_(namespace_),
  fully_qualified_name_(detail::fully_qualified_name(namespace_, name)),
  context_(std::move(context)),
  default_group_(std::make_shared<CallbackGroup>(CallbackGroupType::MutuallyExclusive))
{
  callback_groups_.push_back(default_group_);
}

rclcpp::CallbackGroup::SharedPtr NodeBaseInterface::create_callback_group(
  rclcpp::CallbackGroupType group_type, bool automatically_add_to_executor_with_node)
{
  auto group = std::make_shared<CallbackGroup>(group_type, automatically_add_to_executor_with_node);
  {
    std::lock_guard<std::mutex> lock(groups_mutex_);
    callback_groups_.push_back(group);
  }
  // An executor that holds the node picks the group up when it next looks for work.
  context_->wait_signal().notify();
  return group;
}

bool NodeBaseInterface::callback_group_in_node(rclcpp::CallbackGroup::SharedPtr group)
{
  std::lock_guard<std::mutex> lock(groups_mutex_);
  return std::any_of(
    callback_groups_.begin(), callback_groups_.end(),
    [&group](const rclcpp::CallbackGroup::WeakPtr & weak) { return weak.lock() == group; });
}

void NodeBaseInterface::for_each_callback_group(const CallbackGroupFunction & func)
{
  std::lock_guard<std::mutex> lock(groups_mutex_);
  // Groups their owners dropped are forgotten on the way.
  auto it = callback_groups_.begin();
  while (it != callback_groups_.end()) {
    if (auto group = it->lock()) {
      func(group);
      ++it;
    } else {
      it = callback_groups_.erase(it);
    }
  }
}

void NodeBaseInterface::add_subscription(
  const rclcpp::SubscriptionBase::SharedPtr & subscription, rclcpp::CallbackGroup::SharedPtr group)
{
  if (!group) {
    group = default_group_;
  } else if (!callback_group_in_node(group)) {
    throw std::runtime_error("Cannot create subscription, group not in node.");
  }
  group->add_subscription(subscription);
  // Data may have come before the executor knew of the subscription.
  context_->wait_signal().notify();
}

void NodeBaseInterface::add_timer(
  const rclcpp::TimerBase::SharedPtr & timer, rclcpp::CallbackGroup::SharedPtr group)
{
  if (!group) {
    group = default_group_;
  } else if (!callback_group_in_node(group)) {
    throw std::runtime_error("Cannot create timer, group not in node.");
  }
  timer->set_wait_signal(&context_->wait_signal());
  group->add_timer(timer);
  // A spinning executor must take the new deadline into account.
  context_->wait_signal().notify();
}

}  // namespace node_interfaces
}  // namespace rclcpp
