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

// Guard conditions: set by hand, cleared by the wait set that reports them.

#include "rclcpp/guard_condition.hpp"

#include <functional>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "rclcpp/detail/wait_signal.hpp"

namespace rclcpp
{

GuardCondition::GuardCondition(rclcpp::Context::SharedPtr context) : context_(std::move(context))
{
  if (!context_) {
    throw std::invalid_argument("guard condition needs a context");
  }
}

void GuardCondition::trigger()
{
  triggered_ = true;
  context_->wait_signal().notify();
  std::lock_guard<std::mutex> lock(callback_mutex_);
  if (on_trigger_callback_) {
    on_trigger_callback_(1);
  } else {
    ++unreported_triggers_;
  }
}

bool GuardCondition::exchange_in_use_by_wait_set_state(bool in_use_state)
{
  return in_use_by_wait_set_.exchange(in_use_state);
}

void GuardCondition::set_on_trigger_callback(std::function<void(size_t)> callback)
{
  std::lock_guard<std::mutex> lock(callback_mutex_);
  on_trigger_callback_ = std::move(callback);
  if (on_trigger_callback_ && unreported_triggers_ > 0) {
    on_trigger_callback_(unreported_triggers_);
    unreported_triggers_ = 0;
  }
}

}  // namespace rclcpp
