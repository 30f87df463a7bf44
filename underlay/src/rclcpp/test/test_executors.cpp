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

// Executors: passes that keep timers and subscriptions from starving each other, the bounds of
// spin_some() and spin_all(), and callback groups. What the multi-threaded executor may run at
// the same time is in test_multi_threaded_executor.cpp.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "executor_test_support.hpp"
#include "rclcpp/rclcpp.hpp"
#include "std_msgs/msg/string.hpp"

namespace
{

using namespace std::chrono_literals;
using executor_test::BackgroundSpin;
using executor_test::StringMsg;
using executor_test::Topic;
using executor_test::unique_name;
using executor_test::unique_topic;
using executor_test::wait_until;

using ExecutorFactory = std::function<std::unique_ptr<rclcpp::Executor>()>;

struct ExecutorKind
{
  std::string name;
  ExecutorFactory make;
};

const std::vector<ExecutorKind> & executor_kinds()
{
  static const std::vector<ExecutorKind> kinds = {
    {"single-threaded",
     [] { return std::make_unique<rclcpp::executors::SingleThreadedExecutor>(); }},
    {"multi-threaded",
     [] {
       return std::make_unique<rclcpp::executors::MultiThreadedExecutor>(
         rclcpp::ExecutorOptions(), 2);
     }},
  };
  return kinds;
}

/// Runs fn on another thread and waits up to timeout for it; on timeout, cancels the executor
/// (which ends a spin that would never return by itself) before waiting for the thread.
/// \return true when fn returned in time.
bool returns_within(
  rclcpp::Executor & executor, std::function<void()> fn, std::chrono::seconds timeout)
{
  auto done = std::async(std::launch::async, std::move(fn));
  if (done.wait_for(timeout) == std::future_status::ready) {
    done.get();
    return true;
  }
  while (done.wait_for(10ms) != std::future_status::ready) {
    executor.cancel();
  }
  return false;
}

/// Publishes on the topic from a thread of its own, as fast as `pause` allows, until destroyed.
class Flood
{
public:
  Flood(Topic & topic, std::chrono::microseconds pause)
  : thread_([this, &topic, pause]() {
      for (int i = 0; !stop_.load(); ++i) {
        topic.publish(i);
        std::this_thread::sleep_for(pause);
      }
    })
  {
  }

  ~Flood()
  {
    stop_.store(true);
    thread_.join();
  }

private:
  std::atomic_bool stop_{false};
  std::thread thread_;
};

// --- Fairness of passes ----------------------------------------------------------------------

// The timer is due again whenever its callback ends: an executor that always ran due timers
// first would never give the subscription a turn.
TEST(ExecutorFairness, overrunning_timer_does_not_starve_a_subscription)
{
  for (const auto & kind : executor_kinds()) {
    SCOPED_TRACE(kind.name);
    auto node = std::make_shared<rclcpp::Node>(unique_name("fair_timer"));
    std::atomic<int> timer_calls{0};
    std::atomic<int> received{0};
    std::mutex threads_mutex;
    std::vector<std::thread::id> callback_threads;
    auto note_thread = [&]() {
      std::lock_guard<std::mutex> lock(threads_mutex);
      callback_threads.push_back(std::this_thread::get_id());
    };
    auto timer = node->create_wall_timer(5ms, [&]() {
      note_thread();
      ++timer_calls;
      std::this_thread::sleep_for(20ms);
    });
    Topic topic(*node, "fair_timer", [&](const StringMsg &) {
      note_thread();
      ++received;
    });
    ASSERT_TRUE(topic.matched());

    auto executor = kind.make();
    executor->add_node(node);
    BackgroundSpin spin(*executor);
    ASSERT_TRUE(wait_until([&] { return timer_calls >= 2; }));
    for (int i = 0; i < 10; ++i) {
      topic.publish(i);
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(wait_until([&] { return received == 10; })) << received << " of 10 handled";
    const int timer_calls_now = timer_calls;
    EXPECT_TRUE(wait_until([&] { return timer_calls > timer_calls_now; })) << "timer stopped";
    spin.stop();
    if (kind.name == "single-threaded") {
      std::lock_guard<std::mutex> lock(threads_mutex);
      for (const auto & id : callback_threads) {
        EXPECT_EQ(spin.thread_id(), id) << "a callback ran off the spinning thread";
      }
    }
  }
}

TEST(ExecutorFairness, busy_subscription_does_not_starve_a_timer)
{
  for (const auto & kind : executor_kinds()) {
    SCOPED_TRACE(kind.name);
    auto node = std::make_shared<rclcpp::Node>(unique_name("fair_subscription"));
    std::atomic<int> timer_calls{0};
    std::atomic<int> received{0};
    auto timer = node->create_wall_timer(10ms, [&]() { ++timer_calls; });
    // Slower than the flood, so the subscription always has data.
    Topic topic(*node, "fair_subscription", [&](const StringMsg &) {
      ++received;
      std::this_thread::sleep_for(1ms);
    });
    ASSERT_TRUE(topic.matched());
    Flood flood(topic, 200us);

    auto executor = kind.make();
    executor->add_node(node);
    BackgroundSpin spin(*executor);
    ASSERT_TRUE(wait_until([&] { return received >= 20; }));
    const int timer_calls_then = timer_calls;
    EXPECT_TRUE(wait_until([&] { return timer_calls >= timer_calls_then + 10; }))
      << timer_calls - timer_calls_then << " timer calls while the subscription was busy";
  }
}

// --- spin_some() and spin_all() --------------------------------------------------------------

// A timer with period 0 is due whenever the executor looks, and the flood keeps the
// subscription busy: spin_some() must still return after one pass.
TEST(ExecutorSpinSome, runs_one_pass_and_returns_while_work_keeps_coming)
{
  auto node = std::make_shared<rclcpp::Node>(unique_name("spin_some"));
  std::atomic<int> timer_calls{0};
  std::atomic<int> received{0};
  auto timer = node->create_wall_timer(0ms, [&]() { ++timer_calls; });
  Topic topic(*node, "spin_some", [&](const StringMsg &) { ++received; });
  ASSERT_TRUE(topic.matched());
  Flood flood(topic, 500us);
  ASSERT_TRUE(wait_until([&] { return topic.subscription->has_data(); }));

  rclcpp::executors::SingleThreadedExecutor executor;
  executor.add_node(node);
  for (int i = 0; i < 20; ++i) {
    const int timer_before = timer_calls;
    const int received_before = received;
    ASSERT_TRUE(returns_within(
      executor, [&] { executor.spin_some(); }, 10s))
      << "spin_some() kept running";
    EXPECT_EQ(1, timer_calls - timer_before);
    EXPECT_LE(received - received_before, 1);
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_GT(received, 0);
}

// Five messages wait and the period-0 timer is always due. One pass takes one message and runs
// the timer once; spin_all() goes on pass after pass until its time is up.
TEST(ExecutorSpinSome, spin_all_repeats_passes_where_spin_some_stops_after_one)
{
  struct Case
  {
    std::string name;
    std::function<void(rclcpp::Executor &)> spin;
    int min_timer_calls;
    int max_timer_calls;
    int expected_received;
  };
  const std::vector<Case> cases = {
    {"spin_some()", [](rclcpp::Executor & e) { e.spin_some(); }, 1, 1, 1},
    {"spin_some(1 s)", [](rclcpp::Executor & e) { e.spin_some(1s); }, 1, 1, 1},
    {"spin_all(300 ms)", [](rclcpp::Executor & e) { e.spin_all(300ms); }, 5, 1 << 30, 5},
  };
  for (const auto & c : cases) {
    SCOPED_TRACE(c.name);
    auto node = std::make_shared<rclcpp::Node>(unique_name("spin_all"));
    std::atomic<int> timer_calls{0};
    std::atomic<int> received{0};
    auto timer = node->create_wall_timer(0ms, [&]() { ++timer_calls; });
    Topic topic(*node, "spin_all", [&](const StringMsg &) { ++received; });
    ASSERT_TRUE(topic.matched());
    for (int i = 0; i < 5; ++i) {
      topic.publish(i);
    }
    ASSERT_TRUE(wait_until([&] { return topic.subscription->has_data(); }));
    // Loopback delivery of the other four takes far less than this.
    std::this_thread::sleep_for(200ms);

    rclcpp::executors::SingleThreadedExecutor executor;
    executor.add_node(node);
    ASSERT_TRUE(returns_within(
      executor, [&] { c.spin(executor); }, 10s));
    EXPECT_GE(timer_calls, c.min_timer_calls);
    EXPECT_LE(timer_calls, c.max_timer_calls);
    EXPECT_EQ(c.expected_received, received);
  }
}

TEST(ExecutorSpinSome, spin_all_ends_when_nothing_is_ready_and_rejects_negative_durations)
{
  auto node = std::make_shared<rclcpp::Node>(unique_name("spin_all_idle"));
  std::atomic<int> timer_calls{0};
  auto timer = node->create_wall_timer(1h, [&]() { ++timer_calls; });
  rclcpp::executors::SingleThreadedExecutor executor;
  executor.add_node(node);
  EXPECT_TRUE(returns_within(
    executor, [&] { executor.spin_all(0s); }, 10s));
  EXPECT_EQ(0, timer_calls);
  EXPECT_THROW(executor.spin_all(-1ms), std::invalid_argument);
}

// --- Callback groups -------------------------------------------------------------------------

TEST(CallbackGroups, groups_kept_from_the_node_executor_run_once_added)
{
  auto node = std::make_shared<rclcpp::Node>(unique_name("groups"));
  EXPECT_EQ(
    rclcpp::CallbackGroupType::MutuallyExclusive,
    node->get_node_base_interface()->get_default_callback_group()->type());
  auto kept_out = node->create_callback_group(rclcpp::CallbackGroupType::Reentrant, false);
  EXPECT_TRUE(node->get_node_base_interface()->callback_group_in_node(kept_out));
  std::atomic<int> default_calls{0};
  std::atomic<int> kept_out_calls{0};
  auto in_default = node->create_wall_timer(0ms, [&]() { ++default_calls; });
  auto in_kept_out = node->create_wall_timer(
    0ms, [&]() { ++kept_out_calls; }, kept_out);
  EXPECT_EQ(1u, kept_out->size());

  rclcpp::executors::SingleThreadedExecutor executor;
  executor.add_node(node);
  EXPECT_EQ(1u, executor.get_automatically_added_callback_groups_from_nodes().size());
  EXPECT_TRUE(executor.get_manually_added_callback_groups().empty());

  struct Step
  {
    std::string name;
    std::function<void()> before;
    int default_runs;
    int kept_out_runs;
  };
  const std::vector<Step> steps = {
    {"node only", [] {}, 1, 0},
    {"group added", [&] { executor.add_callback_group(kept_out, node->get_node_base_interface()); },
     1, 1},
    {"group removed", [&] { executor.remove_callback_group(kept_out); }, 1, 0},
    {"node removed", [&] { executor.remove_node(node); }, 0, 0},
  };
  for (const auto & step : steps) {
    SCOPED_TRACE(step.name);
    step.before();
    const int default_before = default_calls;
    const int kept_out_before = kept_out_calls;
    executor.spin_some();
    EXPECT_EQ(step.default_runs, default_calls - default_before);
    EXPECT_EQ(step.kept_out_runs, kept_out_calls - kept_out_before);
  }
  EXPECT_TRUE(executor.get_all_callback_groups().empty());
  EXPECT_FALSE(kept_out->get_associated_with_executor_atomic().load());
}

TEST(CallbackGroups, groups_created_after_add_node_join_the_executor)
{
  auto node = std::make_shared<rclcpp::Node>(unique_name("late_group"));
  rclcpp::executors::SingleThreadedExecutor executor;
  executor.add_node(node);
  auto late = node->create_callback_group(rclcpp::CallbackGroupType::MutuallyExclusive);
  std::atomic<int> calls{0};
  auto timer = node->create_wall_timer(
    0ms, [&]() { ++calls; }, late);
  executor.spin_some();
  EXPECT_EQ(1, calls);
  EXPECT_TRUE(late->get_associated_with_executor_atomic().load());
}

TEST(CallbackGroups, misuse_is_rejected)
{
  auto node = std::make_shared<rclcpp::Node>(unique_name("misuse"));
  auto other_node = std::make_shared<rclcpp::Node>(unique_name("misuse_other"));
  auto foreign = other_node->create_callback_group(rclcpp::CallbackGroupType::Reentrant, false);
  auto own = node->create_callback_group(rclcpp::CallbackGroupType::Reentrant, false);
  rclcpp::executors::SingleThreadedExecutor first;
  rclcpp::executors::SingleThreadedExecutor second;
  first.add_node(node);
  first.add_callback_group(own, node->get_node_base_interface());

  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
    {"node added twice", [&] { second.add_node(node); }},
    {"group added twice", [&] { second.add_callback_group(own, node->get_node_base_interface()); }},
    {"default group taken by the node's executor",
     [&] {
       second.add_callback_group(
         node->get_node_base_interface()->get_default_callback_group(),
         node->get_node_base_interface());
     }},
    {"timer in another node's group",
     [&] {
       node->create_wall_timer(
         1s, [] {}, foreign);
     }},
    {"subscription in another node's group",
     [&] {
       rclcpp::SubscriptionOptions options;
       options.callback_group = foreign;
       node->create_subscription<StringMsg>(
         unique_topic("misuse"), rclcpp::QoS(1), [](const StringMsg &) {}, options);
     }},
    {"removing a group never added", [&] { second.remove_callback_group(foreign); }},
    {"removing a node never added", [&] { second.remove_node(other_node); }},
  };
  for (const auto & c : cases) {
    EXPECT_THROW(c.second(), std::runtime_error) << c.first;
  }
}

}  // namespace
