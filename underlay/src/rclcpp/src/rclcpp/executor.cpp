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

// The executor base: holding nodes and callback groups, and collecting ready work in passes
// from which callbacks are taken so that mutually exclusive groups stay exclusive.

#include "rclcpp/executor.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "rclcpp/detail/wait_signal.hpp"

namespace rclcpp
{

namespace
{

bool is_mutually_exclusive(const rclcpp::CallbackGroup & group)
{
  return group.type() == rclcpp::CallbackGroupType::MutuallyExclusive;
}

}  // namespace

Executor::Executor(const rclcpp::ExecutorOptions & options)
: context_(options.context ? options.context : contexts::get_global_default_context())
{
}

Executor::~Executor()
{
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto & held : groups_) {
    if (auto group = held.group.lock()) {
      group->get_associated_with_executor_atomic().store(false);
    }
  }
  for (const auto & weak : nodes_) {
    if (auto node = weak.lock()) {
      node->get_associated_with_executor_atomic().store(false);
    }
  }
}

void Executor::hold_node_groups(const rclcpp::node_interfaces::NodeBaseInterface::SharedPtr & node)
{
  node->for_each_callback_group([this, &node](const rclcpp::CallbackGroup::SharedPtr & group) {
    if (
      group->automatically_add_to_executor_with_node() &&
      !group->get_associated_with_executor_atomic().exchange(true)) {
      groups_.push_back(HeldGroup{group, group.get(), node, true});
    }
  });
}

template <typename Predicate>
void Executor::release_groups_if(Predicate drop)
{
  std::unordered_set<const rclcpp::CallbackGroup *> dropped;
  auto it = groups_.begin();
  while (it != groups_.end()) {
    if (!drop(*it)) {
      ++it;
      continue;
    }
    if (auto group = it->group.lock()) {
      group->get_associated_with_executor_atomic().store(false);
    }
    dropped.insert(it->group_key);
    it = groups_.erase(it);
  }
  if (dropped.empty()) {
    return;
  }
  pass_.erase(
    std::remove_if(
      pass_.begin(), pass_.end(),
      [&dropped](const PassEntry & entry) { return dropped.count(entry.group_key) != 0; }),
    pass_.end());
}

void Executor::add_callback_group(
  rclcpp::CallbackGroup::SharedPtr group_ptr,
  rclcpp::node_interfaces::NodeBaseInterface::SharedPtr node_ptr, bool notify)
{
  if (group_ptr->get_associated_with_executor_atomic().exchange(true)) {
    throw std::runtime_error("Callback group has already been added to an executor.");
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    groups_.push_back(HeldGroup{group_ptr, group_ptr.get(), node_ptr, false});
  }
  if (notify) {
    context_->wait_signal().notify();
  }
}

void Executor::remove_callback_group(rclcpp::CallbackGroup::SharedPtr group_ptr, bool notify)
{
  bool found = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    release_groups_if([&group_ptr, &found](const HeldGroup & held) {
      const bool match = !held.from_node && held.group_key == group_ptr.get();
      found = found || match;
      return match;
    });
  }
  if (!found) {
    throw std::runtime_error("Callback group needs to be associated with executor.");
  }
  if (notify) {
    context_->wait_signal().notify();
  }
}

std::vector<rclcpp::CallbackGroup::WeakPtr> Executor::get_all_callback_groups()
{
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<rclcpp::CallbackGroup::WeakPtr> groups;
  for (const auto & held : groups_) {
    groups.push_back(held.group);
  }
  return groups;
}

std::vector<rclcpp::CallbackGroup::WeakPtr> Executor::get_manually_added_callback_groups()
{
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<rclcpp::CallbackGroup::WeakPtr> groups;
  for (const auto & held : groups_) {
    if (!held.from_node) {
      groups.push_back(held.group);
    }
  }
  return groups;
}

std::vector<rclcpp::CallbackGroup::WeakPtr>
Executor::get_automatically_added_callback_groups_from_nodes()
{
  std::lock_guard<std::mutex> lock(mutex_);
  // Groups the nodes created since the executor last looked count too.
  for (const auto & weak : nodes_) {
    if (auto node = weak.lock()) {
      hold_node_groups(node);
    }
  }
  std::vector<rclcpp::CallbackGroup::WeakPtr> groups;
  for (const auto & held : groups_) {
    if (held.from_node) {
      groups.push_back(held.group);
    }
  }
  return groups;
}

void Executor::add_node(rclcpp::node_interfaces::NodeBaseInterface::SharedPtr node_ptr, bool notify)
{
  if (node_ptr->get_associated_with_executor_atomic().exchange(true)) {
    throw std::runtime_error(
      "Node '" + std::string(node_ptr->get_fully_qualified_name()) +
      "' has already been added to an executor.");
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    nodes_.push_back(node_ptr);
    hold_node_groups(node_ptr);
  }
  if (notify) {
    context_->wait_signal().notify();
  }
}

void Executor::add_node(std::shared_ptr<rclcpp::Node> node_ptr, bool notify)
{
  add_node(node_ptr->get_node_base_interface(), notify);
}

void Executor::remove_node(
  rclcpp::node_interfaces::NodeBaseInterface::SharedPtr node_ptr, bool notify)
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(nodes_.begin(), nodes_.end(), [&node_ptr](const auto & weak) {
      return weak.lock() == node_ptr;
    });
    if (it == nodes_.end()) {
      throw std::runtime_error("Node needs to be associated with this executor.");
    }
    nodes_.erase(it);
    release_groups_if([&node_ptr](const HeldGroup & held) {
      return held.from_node && held.node.lock() == node_ptr;
    });
  }
  node_ptr->get_associated_with_executor_atomic().store(false);
  if (notify) {
    context_->wait_signal().notify();
  }
}

void Executor::remove_node(std::shared_ptr<rclcpp::Node> node_ptr, bool notify)
{
  remove_node(node_ptr->get_node_base_interface(), notify);
}

Executor::SpinGuard::SpinGuard(Executor & executor, const char * what) : executor_(executor)
{
  if (executor_.spinning_.exchange(true)) {
    throw std::runtime_error(std::string(what) + " called while already spinning");
  }
}

Executor::SpinGuard::~SpinGuard()
{
  executor_.spinning_.store(false);
}

void Executor::cancel()
{
  spinning_.store(false);
  context_->wait_signal().notify();
}

void Executor::extend_pass(std::chrono::steady_clock::time_point & next_timer)
{
  // Groups the nodes created since the last look, and nodes that are gone.
  nodes_.erase(
    std::remove_if(nodes_.begin(), nodes_.end(), [](const auto & weak) { return weak.expired(); }),
    nodes_.end());
  for (const auto & weak : nodes_) {
    if (auto node = weak.lock()) {
      hold_node_groups(node);
    }
  }
  release_groups_if(
    [](const HeldGroup & held) { return held.group.expired() || held.node.expired(); });

  // Each entity is in one group, so only what the pass has already can come twice. The pass
  // is short, and empty whenever a single-threaded executor looks.
  auto in_pass = [this](const void * key) {
    return std::any_of(
      pass_.begin(), pass_.end(), [key](const PassEntry & entry) { return entry.key == key; });
  };
  // Timers come before subscriptions within a pass; what the pass has already stays ahead of
  // what is added, so that work blocked by a busy group keeps its turn.
  scratch_timer_entries_.clear();
  scratch_subscription_entries_.clear();
  for (const auto & held : groups_) {
    auto group = held.group.lock();
    if (!group) {
      continue;
    }
    const bool busy = is_mutually_exclusive(*group) && !group->can_be_taken_from().load();
    scratch_subscriptions_.clear();
    scratch_timers_.clear();
    group->collect_entities(scratch_subscriptions_, scratch_timers_);
    for (const auto & timer : scratch_timers_) {
      if (timer->is_ready()) {
        if (!in_pass(timer.get())) {
          scratch_timer_entries_.push_back(
            PassEntry{timer.get(), held.group_key, held.group, held.node, {}, timer});
        }
      } else if (!busy) {
        // A busy group wakes the waiters when it becomes free; its timers need no deadline.
        next_timer = std::min(next_timer, timer->next_call_time());
      }
    }
    for (const auto & subscription : scratch_subscriptions_) {
      if (subscription->has_data() && !in_pass(subscription.get())) {
        scratch_subscription_entries_.push_back(
          PassEntry{subscription.get(), held.group_key, held.group, held.node, subscription, {}});
      }
    }
  }
  // The pass holds no entity alive: owners may drop them while they wait.
  scratch_subscriptions_.clear();
  scratch_timers_.clear();
  pass_.insert(pass_.end(), scratch_timer_entries_.begin(), scratch_timer_entries_.end());
  pass_.insert(
    pass_.end(), scratch_subscription_entries_.begin(), scratch_subscription_entries_.end());
}

bool Executor::take_from_pass(AnyExecutable & any_executable)
{
  auto it = pass_.begin();
  while (it != pass_.end()) {
    auto group = it->group.lock();
    if (!group) {
      it = pass_.erase(it);
      continue;
    }
    if (is_mutually_exclusive(*group) && !group->can_be_taken_from().load()) {
      // Another thread runs a callback of this group; the entry waits for it.
      ++it;
      continue;
    }
    auto node = it->node.lock();
    auto subscription = it->subscription.lock();
    auto timer = it->timer.lock();
    it = pass_.erase(it);
    if (!node || (!subscription && !timer)) {
      continue;
    }
    // Claiming the timer's call here, under the lock, keeps two threads from running one due
    // call; a timer canceled or reset since the pass began is skipped.
    if (timer && !timer->call()) {
      continue;
    }
    if (is_mutually_exclusive(*group)) {
      group->can_be_taken_from().store(false);
    }
    any_executable.subscription = std::move(subscription);
    any_executable.timer = std::move(timer);
    any_executable.callback_group = std::move(group);
    any_executable.node_base = std::move(node);
    return true;
  }
  return false;
}

}  // namespace rclcpp
