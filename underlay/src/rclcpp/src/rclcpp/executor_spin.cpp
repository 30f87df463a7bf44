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

// Spinning: waiting for the next ready callback, running it (and freeing its group however it
// ends), and the spin_once, spin_some, spin_all and spin_node_some loops built on that.

#include "rclcpp/executor.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "rclcpp/detail/wait_signal.hpp"
#include "rclcpp/utilities.hpp"

namespace rclcpp
{

void Executor::spin_node_some(rclcpp::node_interfaces::NodeBaseInterface::SharedPtr node)
{
  add_node(node, false);
  try {
    spin_some();
  } catch (...) {
    remove_node(node, false);
    throw;
  }
  remove_node(node, false);
}

void Executor::spin_node_some(std::shared_ptr<rclcpp::Node> node)
{
  spin_node_some(node->get_node_base_interface());
}

bool Executor::get_next_ready_executable(AnyExecutable & any_executable)
{
  std::lock_guard<std::mutex> lock(mutex_);
  return take_from_pass(any_executable);
}

bool Executor::get_next_executable(AnyExecutable & any_executable, std::chrono::nanoseconds timeout)
{
  const auto deadline = timeout < std::chrono::nanoseconds::zero() ?
                          std::chrono::steady_clock::time_point::max() :
                          std::chrono::steady_clock::now() + timeout;
  detail::WaitSignal & signal = context_->wait_signal();
  for (;;) {
    if (!rclcpp::ok(context_) || !spinning_) {
      return false;
    }
    // Take the generation before looking, so that data arriving, a timer reset or a group
    // becoming free in between wakes the wait.
    const uint64_t generation = signal.generation();
    auto next_timer = std::chrono::steady_clock::time_point::max();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (take_from_pass(any_executable)) {
        return true;
      }
      extend_pass(next_timer);
      if (take_from_pass(any_executable)) {
        return true;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    signal.wait_until(generation, std::min(deadline, next_timer));
  }
}

void Executor::execute_any_executable(AnyExecutable & any_executable)
{
  if (!any_executable.timer && !any_executable.subscription) {
    return;
  }
  // Frees a mutually exclusive group however the callback ends.
  class GroupRelease
  {
  public:
    GroupRelease(Executor & executor, const rclcpp::CallbackGroup::SharedPtr & group)
    : executor_(executor), group_(group)
    {
    }

    ~GroupRelease()
    {
      if (!group_ || group_->type() != rclcpp::CallbackGroupType::MutuallyExclusive) {
        return;
      }
      group_->can_be_taken_from().store(true);
      if (executor_.wake_waiters_when_group_frees_) {
        try {
          executor_.context_->wait_signal().notify();
        } catch (...) {
          // Only a failing mutex gets here; the waiters then wake at their next deadline.
        }
      }
    }

  private:
    Executor & executor_;
    const rclcpp::CallbackGroup::SharedPtr & group_;
  };
  GroupRelease release(*this, any_executable.callback_group);
  if (any_executable.timer) {
    any_executable.timer->run_callback();
  } else {
    any_executable.subscription->take_and_dispatch();
  }
}

void Executor::spin_once_impl(std::chrono::nanoseconds timeout)
{
  AnyExecutable any_executable;
  if (get_next_executable(any_executable, timeout)) {
    execute_any_executable(any_executable);
  }
}

void Executor::spin_once(std::chrono::nanoseconds timeout)
{
  SpinGuard guard(*this, "spin_once()");
  spin_once_impl(timeout);
}

void Executor::spin_some_impl(std::chrono::nanoseconds max_duration, bool exhaustive)
{
  const auto start = std::chrono::steady_clock::now();
  auto time_left = [max_duration, start]() {
    return max_duration == std::chrono::nanoseconds::zero() ||
           std::chrono::steady_clock::now() - start < max_duration;
  };
  // A pass begins afresh with what is ready now; what an earlier call left over is ready
  // again if it still is.
  auto begin_pass = [this]() {
    auto unused = std::chrono::steady_clock::time_point::max();
    std::lock_guard<std::mutex> lock(mutex_);
    pass_.clear();
    extend_pass(unused);
  };
  begin_pass();
  bool ran_in_pass = false;
  while (rclcpp::ok(context_) && spinning_ && time_left()) {
    AnyExecutable any_executable;
    if (get_next_ready_executable(any_executable)) {
      execute_any_executable(any_executable);
      ran_in_pass = true;
      continue;
    }
    if (!exhaustive || !ran_in_pass) {
      return;
    }
    begin_pass();
    ran_in_pass = false;
  }
}

void Executor::spin_some(std::chrono::nanoseconds max_duration)
{
  SpinGuard guard(*this, "spin_some()");
  spin_some_impl(max_duration, false);
}

void Executor::spin_all(std::chrono::nanoseconds max_duration)
{
  if (max_duration < std::chrono::nanoseconds::zero()) {
    throw std::invalid_argument("max_duration must be greater than or equal to 0");
  }
  SpinGuard guard(*this, "spin_all()");
  spin_some_impl(max_duration, true);
}

}  // namespace rclcpp
