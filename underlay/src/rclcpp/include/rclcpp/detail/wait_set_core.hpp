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

#ifndef RCLCPP__DETAIL__WAIT_SET_CORE_HPP_
#define RCLCPP__DETAIL__WAIT_SET_CORE_HPP_

// What every wait set does whatever its policies: it holds subscriptions, timers and guard
// conditions, and waits on its context's wake-up signal until one of them is ready.

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "rcl/wait.h"
#include "rclcpp/context.hpp"
#include "rclcpp/guard_condition.hpp"
#include "rclcpp/subscription_base.hpp"
#include "rclcpp/timer.hpp"
#include "rclcpp/visibility_control.hpp"
#include "rclcpp/wait_result_kind.hpp"

namespace rclcpp
{
namespace detail
{

/// The entities of a wait set and the wait on them. Adding and removing may happen from another
/// thread while wait() runs: a wait then looks at the new set.
class WaitSetCore
{
public:
  /// Throws std::invalid_argument when the context is null.
  RCLCPP_PUBLIC
  explicit WaitSetCore(rclcpp::Context::SharedPtr context);

  /// Releases the entities for other wait sets.
  RCLCPP_PUBLIC
  ~WaitSetCore();

  WaitSetCore(const WaitSetCore &) = delete;
  WaitSetCore & operator=(const WaitSetCore &) = delete;

  /// Throws std::invalid_argument for null, std::runtime_error when the entity is already in a
  /// wait set (this one included).
  RCLCPP_PUBLIC
  void add_subscription(std::shared_ptr<rclcpp::SubscriptionBase> subscription);
  RCLCPP_PUBLIC
  void add_timer(std::shared_ptr<rclcpp::TimerBase> timer);
  RCLCPP_PUBLIC
  void add_guard_condition(std::shared_ptr<rclcpp::GuardCondition> guard_condition);

  /// Throws std::invalid_argument for null, std::runtime_error when the entity is not in this
  /// wait set.
  RCLCPP_PUBLIC
  void remove_subscription(std::shared_ptr<rclcpp::SubscriptionBase> subscription);
  RCLCPP_PUBLIC
  void remove_timer(std::shared_ptr<rclcpp::TimerBase> timer);
  RCLCPP_PUBLIC
  void remove_guard_condition(std::shared_ptr<rclcpp::GuardCondition> guard_condition);

  /// Waits until an entity is ready or the timeout passes (negative: no timeout; zero: look
  /// once). Empty when there is nothing to wait on. A ready guard condition is cleared.
  RCLCPP_PUBLIC
  rclcpp::WaitResultKind wait(std::chrono::nanoseconds timeout);

  /// The entities and, after a Ready wait, which were ready (null entries were not).
  RCLCPP_PUBLIC
  const rcl_wait_set_t & get_rcl_wait_set() const { return rcl_wait_set_; }

  RCLCPP_PUBLIC
  rclcpp::Context::SharedPtr get_context() const { return context_; }

  RCLCPP_PUBLIC
  size_t size_of_subscriptions() const;
  RCLCPP_PUBLIC
  size_t size_of_timers() const;
  RCLCPP_PUBLIC
  size_t size_of_guard_conditions() const;

private:
  // Looks at every entity once, filling the ready arrays; called with mutex_ held.
  bool collect_ready();
  // Points rcl_wait_set_ at the ready arrays; called with mutex_ held.
  void publish_layout();

  rclcpp::Context::SharedPtr context_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<rclcpp::SubscriptionBase>> subscriptions_;
  std::vector<std::shared_ptr<rclcpp::TimerBase>> timers_;
  std::vector<std::shared_ptr<rclcpp::GuardCondition>> guard_conditions_;
  std::vector<const rcl_subscription_t *> ready_subscriptions_;
  std::vector<const rcl_timer_t *> ready_timers_;
  std::vector<const rcl_guard_condition_t *> ready_guard_conditions_;
  rcl_wait_set_t rcl_wait_set_{};
};

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP__DETAIL__WAIT_SET_CORE_HPP_
