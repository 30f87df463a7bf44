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

#ifndef RCLCPP__WAIT_SET_TEMPLATE_HPP_
#define RCLCPP__WAIT_SET_TEMPLATE_HPP_

// A wait set made of a synchronization and a storage policy (Humble's WaitSetTemplate): user
// code waits on subscriptions, timers and guard conditions itself, without an executor.

#include <chrono>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "rcl/wait.h"
#include "rclcpp/context.hpp"
#include "rclcpp/detail/wait_set_core.hpp"
#include "rclcpp/guard_condition.hpp"
#include "rclcpp/macros.hpp"
#include "rclcpp/subscription_base.hpp"
#include "rclcpp/timer.hpp"
#include "rclcpp/wait_result.hpp"
#include "rclcpp/wait_set_policies.hpp"

namespace rclcpp
{

/// Waits on subscriptions, timers and guard conditions. An entity belongs to one wait set at a
/// time. After a Ready wait, get_rcl_wait_set() tells which entities were ready (non-null
/// entries, in the order they were added); take messages with Subscription::take() and run
/// timers with TimerBase::execute_callback().
template <class SynchronizationPolicy, class StoragePolicy>
class WaitSetTemplate final
{
public:
  RCLCPP_SMART_PTR_DEFINITIONS_NOT_COPYABLE(WaitSetTemplate)

  using SubscriptionEntry = typename StoragePolicy::SubscriptionEntry;
  using SubscriptionsIterable = typename StoragePolicy::SubscriptionsIterable;
  using GuardConditionsIterable = typename StoragePolicy::GuardConditionsIterable;
  using TimersIterable = typename StoragePolicy::TimersIterable;
  using ClientsIterable = typename StoragePolicy::ClientsIterable;
  using ServicesIterable = typename StoragePolicy::ServicesIterable;
  using WaitablesIterable = typename StoragePolicy::WaitablesIterable;

  /// A wait set on the context's entities. Throws as the add functions do, and
  /// std::invalid_argument for clients, services or waitables (not supported here).
  explicit WaitSetTemplate(
    const SubscriptionsIterable & subscriptions = {},
    const GuardConditionsIterable & guard_conditions = {}, const TimersIterable & timers = {},
    const ClientsIterable & clients = {}, const ServicesIterable & services = {},
    const WaitablesIterable & waitables = {},
    rclcpp::Context::SharedPtr context = rclcpp::contexts::get_global_default_context())
  : core_(std::move(context))
  {
    if (!std::empty(clients) || !std::empty(services) || !std::empty(waitables)) {
      throw std::invalid_argument(
        "wait sets here hold subscriptions, guard conditions and timers only");
    }
    for (const auto & entry : subscriptions) {
      if (entry.mask.include_subscription) {
        core_.add_subscription(entry.subscription);
      }
    }
    for (const auto & guard_condition : guard_conditions) {
      core_.add_guard_condition(guard_condition);
    }
    for (const auto & timer : timers) {
      core_.add_timer(timer);
    }
  }

  /// The entities in the set and, after a Ready wait, which were ready.
  const rcl_wait_set_t & get_rcl_wait_set() const { return core_.get_rcl_wait_set(); }

  /// Adds a subscription. Throws std::invalid_argument for null and std::runtime_error when it
  /// is already in a wait set.
  void add_subscription(
    std::shared_ptr<rclcpp::SubscriptionBase> subscription, SubscriptionWaitSetMask mask = {})
  {
    static_assert(StoragePolicy::is_mutable, "a static wait set cannot be changed");
    if (mask.include_subscription) {
      core_.add_subscription(std::move(subscription));
    }
  }

  /// Removes a subscription. Throws std::invalid_argument for null and std::runtime_error when
  /// it is not in this wait set.
  void remove_subscription(
    std::shared_ptr<rclcpp::SubscriptionBase> subscription, SubscriptionWaitSetMask mask = {})
  {
    static_assert(StoragePolicy::is_mutable, "a static wait set cannot be changed");
    if (mask.include_subscription) {
      core_.remove_subscription(std::move(subscription));
    }
  }

  /// Adds a guard condition; throws as add_subscription() does.
  void add_guard_condition(std::shared_ptr<rclcpp::GuardCondition> guard_condition)
  {
    static_assert(StoragePolicy::is_mutable, "a static wait set cannot be changed");
    core_.add_guard_condition(std::move(guard_condition));
  }

  /// Removes a guard condition; throws as remove_subscription() does.
  void remove_guard_condition(std::shared_ptr<rclcpp::GuardCondition> guard_condition)
  {
    static_assert(StoragePolicy::is_mutable, "a static wait set cannot be changed");
    core_.remove_guard_condition(std::move(guard_condition));
  }

  /// Adds a timer; throws as add_subscription() does.
  void add_timer(std::shared_ptr<rclcpp::TimerBase> timer)
  {
    static_assert(StoragePolicy::is_mutable, "a static wait set cannot be changed");
    core_.add_timer(std::move(timer));
  }

  /// Removes a timer; throws as remove_subscription() does.
  void remove_timer(std::shared_ptr<rclcpp::TimerBase> timer)
  {
    static_assert(StoragePolicy::is_mutable, "a static wait set cannot be changed");
    core_.remove_timer(std::move(timer));
  }

  /// Nothing to do: the wait set keeps its entities alive until they are removed.
  void prune_deleted_entities() {}

  /// Waits until a subscription has a message, a timer is due or a guard condition was
  /// triggered, or the timeout passes.
  /// \param time_to_wait negative: no timeout; zero: look once without waiting
  /// \return Ready, Timeout, or Empty when the set has nothing to wait on
  template <class Rep = int64_t, class Period = std::milli>
  WaitResult<WaitSetTemplate> wait(
    std::chrono::duration<Rep, Period> time_to_wait = std::chrono::duration<Rep, Period>(-1))
  {
    switch (core_.wait(std::chrono::duration_cast<std::chrono::nanoseconds>(time_to_wait))) {
      case WaitResultKind::Ready:
        return WaitResult<WaitSetTemplate>::from_ready_wait_result_kind(*this);
      case WaitResultKind::Timeout:
        return WaitResult<WaitSetTemplate>::from_timeout_wait_result_kind();
      default:
        return WaitResult<WaitSetTemplate>::from_empty_wait_result_kind();
    }
  }

private:
  detail::WaitSetCore core_;
};

}  // namespace rclcpp

#endif  // RCLCPP__WAIT_SET_TEMPLATE_HPP_
