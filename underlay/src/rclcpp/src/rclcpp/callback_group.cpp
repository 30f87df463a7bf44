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

// Callback groups keep their entities weakly: the owners of subscriptions and timers decide
// how long they live.

#include "rclcpp/callback_group.hpp"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace rclcpp
{

namespace
{

template <typename T>
void collect_live(std::vector<std::weak_ptr<T>> & weak, std::vector<std::shared_ptr<T>> & out)
{
  weak.erase(
    std::remove_if(
      weak.begin(), weak.end(),
      [&out](const std::weak_ptr<T> & entity) {
        auto live = entity.lock();
        if (!live) {
          return true;
        }
        out.push_back(std::move(live));
        return false;
      }),
    weak.end());
}

template <typename T>
size_t count_live(const std::vector<std::weak_ptr<T>> & weak)
{
  return static_cast<size_t>(std::count_if(
    weak.begin(), weak.end(), [](const std::weak_ptr<T> & entity) { return !entity.expired(); }));
}

}  // namespace

CallbackGroup::CallbackGroup(
  CallbackGroupType group_type, bool automatically_add_to_executor_with_node)
: type_(group_type), automatically_add_(automatically_add_to_executor_with_node)
{
}

size_t CallbackGroup::size() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return count_live(subscriptions_) + count_live(timers_);
}

void CallbackGroup::add_subscription(const rclcpp::SubscriptionBase::SharedPtr & subscription)
{
  std::lock_guard<std::mutex> lock(mutex_);
  subscriptions_.push_back(subscription);
}

void CallbackGroup::add_timer(const rclcpp::TimerBase::SharedPtr & timer)
{
  std::lock_guard<std::mutex> lock(mutex_);
  timers_.push_back(timer);
}

void CallbackGroup::collect_entities(
  std::vector<rclcpp::SubscriptionBase::SharedPtr> & subscriptions,
  std::vector<rclcpp::TimerBase::SharedPtr> & timers)
{
  std::lock_guard<std::mutex> lock(mutex_);
  collect_live(subscriptions_, subscriptions);
  collect_live(timers_, timers);
}

}  // namespace rclcpp
