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

#ifndef RCLCPP__GUARD_CONDITION_HPP_
#define RCLCPP__GUARD_CONDITION_HPP_

// A condition that user code triggers by hand to wake a wait set.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "rclcpp/context.hpp"
#include "rclcpp/contexts/default_context.hpp"
#include "rclcpp/macros.hpp"
#include "rclcpp/visibility_control.hpp"

namespace rclcpp
{

/// A condition that trigger() sets; the wait set it belongs to reports it ready once and
/// clears it.
class GuardCondition
{
public:
  RCLCPP_SMART_PTR_DEFINITIONS_NOT_COPYABLE(GuardCondition)

  /// \param context the context whose wait sets it wakes; throws std::invalid_argument when null.
  RCLCPP_PUBLIC
  explicit GuardCondition(
    rclcpp::Context::SharedPtr context = rclcpp::contexts::get_global_default_context());

  RCLCPP_PUBLIC
  virtual ~GuardCondition() = default;

  RCLCPP_PUBLIC
  rclcpp::Context::SharedPtr get_context() const { return context_; }

  /// Sets the condition and wakes the waits of its context; calls the on-trigger callback.
  RCLCPP_PUBLIC
  void trigger();

  /// Marks the condition as added to (true) or removed from (false) a wait set.
  /// \return the state before.
  RCLCPP_PUBLIC
  bool exchange_in_use_by_wait_set_state(bool in_use_state);

  /// Called with the number of triggers since the last call, from trigger(); the triggers that
  /// came before the callback was set are reported at once.
  RCLCPP_PUBLIC
  void set_on_trigger_callback(std::function<void(size_t)> callback);

  // The following belong to this client library, not to the ROS 2 API.

  /// Clears the condition. \return whether it was set.
  RCLCPP_PUBLIC
  bool take_trigger() { return triggered_.exchange(false); }

private:
  rclcpp::Context::SharedPtr context_;
  std::atomic<bool> triggered_{false};
  std::atomic<bool> in_use_by_wait_set_{false};
  std::mutex callback_mutex_;
  std::function<void(size_t)> on_trigger_callback_;
  size_t unreported_triggers_ = 0;
};

}  // namespace rclcpp

#endif  // RCLCPP__GUARD_CONDITION_HPP_
