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

#ifndef RCLCPP__WAIT_SET_POLICIES_HPP_
#define RCLCPP__WAIT_SET_POLICIES_HPP_

// The policies a WaitSetTemplate is made of, with Humble's names: how entities are stored
// (added and removed at any time, or fixed at construction) and whether adding and removing may
// race with a wait on another thread.

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include "rclcpp/guard_condition.hpp"
#include "rclcpp/subscription_base.hpp"
#include "rclcpp/timer.hpp"

namespace rclcpp
{

/// Which parts of a subscription a wait set waits on; only the subscription itself here (it
/// has no events or intra-process queue in this client library).
class SubscriptionWaitSetMask
{
public:
  bool include_subscription = true;
  bool include_events = true;
  bool include_intra_process_waitable = true;
};

namespace wait_set_policies
{

/// A subscription as a wait set holds it.
class SubscriptionEntry
{
public:
  SubscriptionEntry(
    std::shared_ptr<rclcpp::SubscriptionBase> subscription_in = nullptr,
    const SubscriptionWaitSetMask & mask_in = {})
  : subscription(std::move(subscription_in)), mask(mask_in)
  {
  }

  std::shared_ptr<rclcpp::SubscriptionBase> subscription;
  SubscriptionWaitSetMask mask;
};

/// Entities added and removed at any time.
class DynamicStorage
{
public:
  static constexpr bool is_mutable = true;
  using SubscriptionEntry = wait_set_policies::SubscriptionEntry;
  using SubscriptionsIterable = std::vector<SubscriptionEntry>;
  using GuardConditionsIterable = std::vector<std::shared_ptr<rclcpp::GuardCondition>>;
  using TimersIterable = std::vector<std::shared_ptr<rclcpp::TimerBase>>;
  /// Clients, services and waitables are not part of this client library: these stay empty.
  using ClientsIterable = std::vector<std::shared_ptr<void>>;
  using ServicesIterable = std::vector<std::shared_ptr<void>>;
  using WaitablesIterable = std::vector<std::shared_ptr<void>>;
};

/// Entities given at construction, never changed.
template <
  std::size_t NumberOfSubscriptions, std::size_t NumberOfGuardConditions,
  std::size_t NumberOfTimers, std::size_t NumberOfClients, std::size_t NumberOfServices,
  std::size_t NumberOfWaitables>
class StaticStorage
{
public:
  static_assert(
    NumberOfClients == 0 && NumberOfServices == 0 && NumberOfWaitables == 0,
    "wait sets here hold subscriptions, guard conditions and timers only");

  static constexpr bool is_mutable = false;
  using SubscriptionEntry = wait_set_policies::SubscriptionEntry;
  using SubscriptionsIterable = std::array<SubscriptionEntry, NumberOfSubscriptions>;
  using GuardConditionsIterable =
    std::array<std::shared_ptr<rclcpp::GuardCondition>, NumberOfGuardConditions>;
  using TimersIterable = std::array<std::shared_ptr<rclcpp::TimerBase>, NumberOfTimers>;
  using ClientsIterable = std::array<std::shared_ptr<void>, 0>;
  using ServicesIterable = std::array<std::shared_ptr<void>, 0>;
  using WaitablesIterable = std::array<std::shared_ptr<void>, 0>;
};

/// Adding, removing and waiting on one thread at a time.
class SequentialSynchronization
{
};

/// Adding and removing may happen while another thread waits; the wait then looks again.
class ThreadSafeSynchronization
{
};

}  // namespace wait_set_policies
}  // namespace rclcpp

#endif  // RCLCPP__WAIT_SET_POLICIES_HPP_
