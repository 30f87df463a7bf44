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

#ifndef RCLCPP__EXECUTOR_HPP_
#define RCLCPP__EXECUTOR_HPP_

// The base of the executors: which callback groups an executor holds, which of their callbacks
// are ready, and in what order they run.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "rclcpp/any_executable.hpp"
#include "rclcpp/callback_group.hpp"
#include "rclcpp/context.hpp"
#include "rclcpp/executor_options.hpp"
#include "rclcpp/future_return_code.hpp"
#include "rclcpp/macros.hpp"
#include "rclcpp/node.hpp"
#include "rclcpp/node_interfaces/node_base_interface.hpp"
#include "rclcpp/utilities.hpp"
#include "rclcpp/visibility_control.hpp"

namespace rclcpp
{

/// Runs the callbacks of the callback groups it holds: the groups of the nodes added to it
/// (those created to be added with their node) and the groups added one by one.
///
/// Work is handled in passes. A pass is the set of timers that are due and subscriptions that
/// have data when the executor looks; each of them runs once (one message per subscription)
/// before the executor looks again. So a timer that overruns its period cannot starve a
/// subscription, and a busy subscription cannot starve a timer. Middleware threads only wake
/// the executor; callbacks run on the threads that spin it, never two of one mutually exclusive
/// group at once.
class Executor
{
public:
  RCLCPP_SMART_PTR_DEFINITIONS_NOT_COPYABLE(Executor)

  RCLCPP_PUBLIC
  explicit Executor(const rclcpp::ExecutorOptions & options = rclcpp::ExecutorOptions());

  /// Releases the nodes and groups it holds, so that another executor may take them.
  RCLCPP_PUBLIC
  virtual ~Executor();

  /// Runs callbacks until the context shuts down or cancel() is called.
  RCLCPP_PUBLIC
  virtual void spin() = 0;

  /// Adds one callback group of a node. Throws std::runtime_error when the group belongs to an
  /// executor already.
  RCLCPP_PUBLIC
  virtual void add_callback_group(
    rclcpp::CallbackGroup::SharedPtr group_ptr,
    rclcpp::node_interfaces::NodeBaseInterface::SharedPtr node_ptr, bool notify = true);

  /// Removes a group added by add_callback_group(). Throws std::runtime_error when it was not.
  RCLCPP_PUBLIC
  virtual void remove_callback_group(
    rclcpp::CallbackGroup::SharedPtr group_ptr, bool notify = true);

  /// Every group this executor holds.
  RCLCPP_PUBLIC
  virtual std::vector<rclcpp::CallbackGroup::WeakPtr> get_all_callback_groups();

  /// The groups added by add_callback_group().
  RCLCPP_PUBLIC
  virtual std::vector<rclcpp::CallbackGroup::WeakPtr> get_manually_added_callback_groups();

  /// The groups that came with the nodes added by add_node().
  RCLCPP_PUBLIC
  virtual std::vector<rclcpp::CallbackGroup::WeakPtr>
  get_automatically_added_callback_groups_from_nodes();

  /// Adds a node: its groups that are to be added with it and belong to no executor yet, now
  /// and as the node creates them. Throws std::runtime_error when the node belongs to an
  /// executor already.
  RCLCPP_PUBLIC
  virtual void add_node(
    rclcpp::node_interfaces::NodeBaseInterface::SharedPtr node_ptr, bool notify = true);

  RCLCPP_PUBLIC
  virtual void add_node(std::shared_ptr<rclcpp::Node> node_ptr, bool notify = true);

  /// Removes a node and the groups that came with it. Throws std::runtime_error when the node
  /// was not added to this executor.
  RCLCPP_PUBLIC
  virtual void remove_node(
    rclcpp::node_interfaces::NodeBaseInterface::SharedPtr node_ptr, bool notify = true);

  RCLCPP_PUBLIC
  virtual void remove_node(std::shared_ptr<rclcpp::Node> node_ptr, bool notify = true);

  /// Adds the node, runs the work that is ready, removes the node.
  RCLCPP_PUBLIC
  void spin_node_some(rclcpp::node_interfaces::NodeBaseInterface::SharedPtr node);

  RCLCPP_PUBLIC
  void spin_node_some(std::shared_ptr<rclcpp::Node> node);

  /// Runs one pass: each callback that is ready now runs once, without waiting; work that
  /// becomes ready meanwhile waits for the next call. Stops early once max_duration has passed
  /// (0: no limit).
  RCLCPP_PUBLIC
  virtual void spin_some(std::chrono::nanoseconds max_duration = std::chrono::nanoseconds(0));

  /// Runs passes until one finds nothing ready or max_duration has passed (0: no limit).
  /// Throws std::invalid_argument for a negative max_duration.
  RCLCPP_PUBLIC
  virtual void spin_all(std::chrono::nanoseconds max_duration);

  /// Waits up to timeout (negative: forever) for work and runs one callback.
  RCLCPP_PUBLIC
  virtual void spin_once(std::chrono::nanoseconds timeout = std::chrono::nanoseconds(-1));

  /// Spins until the future is ready, the timeout passes (negative: never) or ROS shuts down.
  template <typename FutureT, typename TimeRepT = int64_t, typename TimeT = std::milli>
  FutureReturnCode spin_until_future_complete(
    const FutureT & future,
    std::chrono::duration<TimeRepT, TimeT> timeout = std::chrono::duration<TimeRepT, TimeT>(-1))
  {
    const auto timeout_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout);
    const auto start = std::chrono::steady_clock::now();
    SpinGuard guard(*this, "spin_until_future_complete()");
    while (rclcpp::ok(context_) && spinning_) {
      if (future.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        return FutureReturnCode::SUCCESS;
      }
      // A future is no wait signal: look at it again at least every 10 ms.
      auto wait = std::chrono::nanoseconds(std::chrono::milliseconds(10));
      if (timeout_ns >= std::chrono::nanoseconds(0)) {
        const auto left = timeout_ns - (std::chrono::steady_clock::now() - start);
        if (left <= std::chrono::nanoseconds(0)) {
          return FutureReturnCode::TIMEOUT;
        }
        wait = std::min(wait, std::chrono::duration_cast<std::chrono::nanoseconds>(left));
      }
      spin_once_impl(wait);
    }
    if (future.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
      return FutureReturnCode::SUCCESS;
    }
    return FutureReturnCode::INTERRUPTED;
  }

  /// Makes spin() return soon; safe from any thread.
  RCLCPP_PUBLIC
  void cancel();

protected:
  /// Marks the executor spinning for one call; throws std::runtime_error when it spins already.
  class SpinGuard
  {
  public:
    RCLCPP_PUBLIC
    explicit SpinGuard(Executor & executor, const char * what = "spin()");
    RCLCPP_PUBLIC
    ~SpinGuard();

  private:
    Executor & executor_;
  };

  /// Takes the next callback to run, waiting up to timeout (negative: forever) for one. When
  /// the current pass has nothing left that may run, the executor looks for ready work again.
  /// \return false when nothing was taken (timeout, cancel() or shutdown).
  RCLCPP_PUBLIC
  bool get_next_executable(
    AnyExecutable & any_executable,
    std::chrono::nanoseconds timeout = std::chrono::nanoseconds(-1));

  /// Takes the next callback of the current pass that may run now, without looking for new
  /// work. \return false when there is none.
  RCLCPP_PUBLIC
  bool get_next_ready_executable(AnyExecutable & any_executable);

  /// Runs a taken callback on the calling thread, then frees its group for other callbacks.
  RCLCPP_PUBLIC
  void execute_any_executable(AnyExecutable & any_executable);

  /// Waits up to timeout (negative: forever) for one callback and runs it.
  RCLCPP_PUBLIC
  void spin_once_impl(std::chrono::nanoseconds timeout);

  rclcpp::Context::SharedPtr context_;
  std::atomic_bool spinning_{false};
  /// Set by executors that spin on several threads: a mutually exclusive group that becomes
  /// free wakes the threads that wait for it.
  bool wake_waiters_when_group_frees_ = false;

private:
  RCLCPP_DISABLE_COPY(Executor)

  /// A group this executor holds, and the node it belongs to.
  struct HeldGroup
  {
    rclcpp::CallbackGroup::WeakPtr group;
    const rclcpp::CallbackGroup * group_key;
    rclcpp::node_interfaces::NodeBaseInterface::WeakPtr node;
    /// True when the group came with its node, false when add_callback_group() added it.
    bool from_node;
  };

  /// A timer or subscription of the current pass, not yet taken.
  struct PassEntry
  {
    const void * key;
    const rclcpp::CallbackGroup * group_key;
    rclcpp::CallbackGroup::WeakPtr group;
    rclcpp::node_interfaces::NodeBaseInterface::WeakPtr node;
    rclcpp::SubscriptionBase::WeakPtr subscription;
    rclcpp::TimerBase::WeakPtr timer;
  };

  void spin_some_impl(std::chrono::nanoseconds max_duration, bool exhaustive);

  // The following run with mutex_ held.

  /// Takes the node's groups that are to come with it and belong to no executor yet.
  void hold_node_groups(const rclcpp::node_interfaces::NodeBaseInterface::SharedPtr & node);
  /// Stops holding the groups for which drop returns true, and forgets their pass entries.
  template <typename Predicate>
  void release_groups_if(Predicate drop);
  /// Adds to the pass the ready timers and subscriptions it does not have yet, after those it
  /// has; lowers next_timer to the earliest deadline of a timer that is not due yet.
  void extend_pass(std::chrono::steady_clock::time_point & next_timer);
  bool take_from_pass(AnyExecutable & any_executable);

  std::mutex mutex_;
  std::vector<rclcpp::node_interfaces::NodeBaseInterface::WeakPtr> nodes_;
  std::vector<HeldGroup> groups_;
  std::vector<PassEntry> pass_;
  // Reused by extend_pass() so that looking for work allocates nothing in the steady state.
  std::vector<rclcpp::SubscriptionBase::SharedPtr> scratch_subscriptions_;
  std::vector<rclcpp::TimerBase::SharedPtr> scratch_timers_;
  std::vector<PassEntry> scratch_timer_entries_;
  std::vector<PassEntry> scratch_subscription_entries_;
};

}  // namespace rclcpp

#endif  // RCLCPP__EXECUTOR_HPP_
