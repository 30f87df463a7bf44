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

#ifndef RCLCPP__CALLBACK_GROUP_HPP_
#define RCLCPP__CALLBACK_GROUP_HPP_

// Callback groups: the unit an executor schedules by. A mutually exclusive group never has two
// of its callbacks running at once; a reentrant group allows that.

#include <atomic>
#include <mutex>
#include <vector>

#include "rclcpp/macros.hpp"
#include "rclcpp/subscription_base.hpp"
#include "rclcpp/timer.hpp"
#include "rclcpp/visibility_control.hpp"

namespace rclcpp
{

enum class CallbackGroupType { MutuallyExclusive, Reentrant };

/// A set of subscriptions and timers of one node that an executor runs under one policy.
class CallbackGroup
{
public:
  RCLCPP_SMART_PTR_DEFINITIONS(CallbackGroup)

  /// \param automatically_add_to_executor_with_node when false, adding the node to an executor
  ///   leaves this group out; Executor::add_callback_group() adds it explicitly.
  RCLCPP_PUBLIC
  explicit CallbackGroup(
    CallbackGroupType group_type, bool automatically_add_to_executor_with_node = true);

  RCLCPP_PUBLIC
  const CallbackGroupType & type() const { return type_; }

  RCLCPP_PUBLIC
  bool automatically_add_to_executor_with_node() const { return automatically_add_; }

  /// False while an executor runs a callback of this group and the group is mutually
  /// exclusive; executors take no other callback of it until it is true again.
  RCLCPP_PUBLIC
  std::atomic_bool & can_be_taken_from() { return can_be_taken_from_; }

  /// Set while an executor holds the group; a group belongs to one executor at a time.
  RCLCPP_PUBLIC
  std::atomic_bool & get_associated_with_executor_atomic() { return associated_with_executor_; }

  /// Number of live subscriptions and timers in the group.
  RCLCPP_PUBLIC
  size_t size() const;

  /// The first live subscription of the group for which func returns true, or null.
  template <typename Function>
  rclcpp::SubscriptionBase::SharedPtr find_subscription_ptrs_if(Function func) const
  {
    return find_if_live(subscriptions_, func);
  }

  /// The first live timer of the group for which func returns true, or null.
  template <typename Function>
  rclcpp::TimerBase::SharedPtr find_timer_ptrs_if(Function func) const
  {
    return find_if_live(timers_, func);
  }

  // The following belong to this client library, not to the ROS 2 API: the node puts its
  // entities in groups, executors read them back.

  RCLCPP_PUBLIC
  void add_subscription(const rclcpp::SubscriptionBase::SharedPtr & subscription);

  RCLCPP_PUBLIC
  void add_timer(const rclcpp::TimerBase::SharedPtr & timer);

  /// Appends the group's live subscriptions and timers; entities their owners dropped are
  /// forgotten.
  RCLCPP_PUBLIC
  void collect_entities(
    std::vector<rclcpp::SubscriptionBase::SharedPtr> & subscriptions,
    std::vector<rclcpp::TimerBase::SharedPtr> & timers);

private:
  RCLCPP_DISABLE_COPY(CallbackGroup)

  template <typename T, typename Function>
  std::shared_ptr<T> find_if_live(
    const std::vector<std::weak_ptr<T>> & entities, Function func) const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto & weak : entities) {
      auto entity = weak.lock();
      if (entity && func(entity)) {
        return entity;
      }
    }
    return nullptr;
  }

  CallbackGroupType type_;
  bool automatically_add_;
  std::atomic_bool can_be_taken_from_{true};
  std::atomic_bool associated_with_executor_{false};

  mutable std::mutex mutex_;
  std::vector<rclcpp::SubscriptionBase::WeakPtr> subscriptions_;
  std::vector<rclcpp::TimerBase::WeakPtr> timers_;
};

}  // namespace rclcpp

#endif  // RCLCPP__CALLBACK_GROUP_HPP_
