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

// The wait of every wait set: look at the entities, and sleep on the context's wake-up signal
// (notified by arriving data, guard conditions, timer resets and shutdown) until one is ready,
// the next timer is due, or the timeout passes.

#include "rclcpp/detail/wait_set_core.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "rclcpp/detail/wait_signal.hpp"

namespace rclcpp
{
namespace detail
{

namespace
{

template <typename T>
void add_entity(
  std::vector<std::shared_ptr<T>> & entities, std::shared_ptr<T> entity, const char * what)
{
  if (!entity) {
    throw std::invalid_argument(std::string(what) + " is nullptr");
  }
  if (entity->exchange_in_use_by_wait_set_state(true)) {
    throw std::runtime_error(std::string(what) + " already associated with a wait set");
  }
  entities.push_back(std::move(entity));
}

template <typename T>
void remove_entity(
  std::vector<std::shared_ptr<T>> & entities, const std::shared_ptr<T> & entity, const char * what)
{
  if (!entity) {
    throw std::invalid_argument(std::string(what) + " is nullptr");
  }
  auto found = std::find(entities.begin(), entities.end(), entity);
  if (found == entities.end()) {
    throw std::runtime_error(std::string(what) + " not in wait set");
  }
  (*found)->exchange_in_use_by_wait_set_state(false);
  entities.erase(found);
}

}  // namespace

WaitSetCore::WaitSetCore(rclcpp::Context::SharedPtr context) : context_(std::move(context))
{
  if (!context_) {
    throw std::invalid_argument("wait set needs a context");
  }
}

WaitSetCore::~WaitSetCore()
{
  for (const auto & subscription : subscriptions_) {
    subscription->exchange_in_use_by_wait_set_state(false);
  }
  for (const auto & timer : timers_) {
    timer->exchange_in_use_by_wait_set_state(false);
  }
  for (const auto & guard_condition : guard_conditions_) {
    guard_condition->exchange_in_use_by_wait_set_state(false);
  }
}

void WaitSetCore::add_subscription(std::shared_ptr<rclcpp::SubscriptionBase> subscription)
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    add_entity(subscriptions_, std::move(subscription), "subscription");
  }
  // A wait on another thread looks at the new set.
  context_->wait_signal().notify();
}

void WaitSetCore::add_timer(std::shared_ptr<rclcpp::TimerBase> timer)
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    add_entity(timers_, std::move(timer), "timer");
  }
  context_->wait_signal().notify();
}

void WaitSetCore::add_guard_condition(std::shared_ptr<rclcpp::GuardCondition> guard_condition)
{
  if (guard_condition && guard_condition->get_context() != context_) {
    throw std::runtime_error("guard condition belongs to another context than the wait set");
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    add_entity(guard_conditions_, std::move(guard_condition), "guard condition");
  }
  context_->wait_signal().notify();
}

void WaitSetCore::remove_subscription(std::shared_ptr<rclcpp::SubscriptionBase> subscription)
{
  std::lock_guard<std::mutex> lock(mutex_);
  remove_entity(subscriptions_, subscription, "subscription");
}

void WaitSetCore::remove_timer(std::shared_ptr<rclcpp::TimerBase> timer)
{
  std::lock_guard<std::mutex> lock(mutex_);
  remove_entity(timers_, timer, "timer");
}

void WaitSetCore::remove_guard_condition(std::shared_ptr<rclcpp::GuardCondition> guard_condition)
{
  std::lock_guard<std::mutex> lock(mutex_);
  remove_entity(guard_conditions_, guard_condition, "guard condition");
}

size_t WaitSetCore::size_of_subscriptions() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return subscriptions_.size();
}

size_t WaitSetCore::size_of_timers() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return timers_.size();
}

size_t WaitSetCore::size_of_guard_conditions() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return guard_conditions_.size();
}

bool WaitSetCore::collect_ready()
{
  bool any = false;
  ready_subscriptions_.assign(subscriptions_.size(), nullptr);
  for (size_t i = 0; i < subscriptions_.size(); ++i) {
    if (subscriptions_[i]->has_data()) {
      ready_subscriptions_[i] =
        reinterpret_cast<const rcl_subscription_t *>(subscriptions_[i].get());
      any = true;
    }
  }
  ready_timers_.assign(timers_.size(), nullptr);
  for (size_t i = 0; i < timers_.size(); ++i) {
    if (timers_[i]->is_ready()) {
      ready_timers_[i] = reinterpret_cast<const rcl_timer_t *>(timers_[i].get());
      any = true;
    }
  }
  ready_guard_conditions_.assign(guard_conditions_.size(), nullptr);
  for (size_t i = 0; i < guard_conditions_.size(); ++i) {
    // As rmw does, a wait that reports a guard condition clears it.
    if (guard_conditions_[i]->take_trigger()) {
      ready_guard_conditions_[i] =
        reinterpret_cast<const rcl_guard_condition_t *>(guard_conditions_[i].get());
      any = true;
    }
  }
  return any;
}

void WaitSetCore::publish_layout()
{
  rcl_wait_set_ = rcl_wait_set_t{};
  rcl_wait_set_.subscriptions = ready_subscriptions_.data();
  rcl_wait_set_.size_of_subscriptions = ready_subscriptions_.size();
  rcl_wait_set_.timers = ready_timers_.data();
  rcl_wait_set_.size_of_timers = ready_timers_.size();
  rcl_wait_set_.guard_conditions = ready_guard_conditions_.data();
  rcl_wait_set_.size_of_guard_conditions = ready_guard_conditions_.size();
}

rclcpp::WaitResultKind WaitSetCore::wait(std::chrono::nanoseconds timeout)
{
  using Clock = std::chrono::steady_clock;
  const bool forever = timeout < std::chrono::nanoseconds::zero();
  const Clock::time_point deadline = forever ? Clock::time_point::max() : Clock::now() + timeout;
  WaitSignal & signal = context_->wait_signal();
  for (;;) {
    // The generation is taken before looking, so a notification in between is not lost.
    const uint64_t seen = signal.generation();
    Clock::time_point wake = deadline;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (subscriptions_.empty() && timers_.empty() && guard_conditions_.empty()) {
        ready_subscriptions_.clear();
        ready_timers_.clear();
        ready_guard_conditions_.clear();
        publish_layout();
        return WaitResultKind::Empty;
      }
      const bool ready = collect_ready();
      publish_layout();
      if (ready) {
        return WaitResultKind::Ready;
      }
      for (const auto & timer : timers_) {
        wake = std::min(wake, timer->next_call_time());
      }
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      return WaitResultKind::Timeout;
    }
    // A wait without end still wakes now and then rather than handing the clock a far future.
    signal.wait_until(seen, std::min(wake, now + std::chrono::hours(1)));
  }
}

}  // namespace detail
}  // namespace rclcpp
