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

// The multi-threaded executor: how many threads it runs, which callbacks it may run at the
// same time (reentrant groups and different groups) and which never (one mutually exclusive
// group), and an exception of a callback ending spin().

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "executor_test_support.hpp"
#include "rclcpp/rclcpp.hpp"

namespace
{

using namespace std::chrono_literals;
using executor_test::BackgroundSpin;
using executor_test::StringMsg;
using executor_test::Topic;
using executor_test::unique_name;
using executor_test::wait_until;

/// Counts the callbacks that run at once and the most that ever did.
class OverlapProbe
{
public:
  void enter()
  {
    const int now = ++active_;
    int seen = max_active_.load();
    while (now > seen && !max_active_.compare_exchange_weak(seen, now)) {
    }
    ++calls_;
  }

  void leave() { --active_; }

  /// enter(), a short stay, leave(): long enough for another thread to come in if it may.
  void visit()
  {
    enter();
    std::this_thread::sleep_for(1ms);
    leave();
  }

  int max_active() const { return max_active_.load(); }
  int calls() const { return calls_.load(); }

private:
  std::atomic<int> active_{0};
  std::atomic<int> max_active_{0};
  std::atomic<int> calls_{0};
};

/// The first two callbacks that arrive wait for each other, up to a timeout; overlapped()
/// tells whether they were inside at the same time. Later arrivals pass straight through.
class Handshake
{
public:
  void arrive()
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (++arrivals_ > 2) {
      return;
    }
    // Once both are inside, the first to leave must not make the other miss it: the flag,
    // not the count, ends the wait.
    if (++inside_ >= 2) {
      overlapped_ = true;
    }
    cv_.notify_all();
    cv_.wait_for(lock, 5s, [this] { return overlapped_; });
    --inside_;
  }

  bool overlapped()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return overlapped_;
  }

  bool settled()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return overlapped_ || (arrivals_ >= 2 && inside_ == 0);
  }

private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int arrivals_ = 0;
  int inside_ = 0;
  bool overlapped_ = false;
};

// --- Multi-threaded executor -----------------------------------------------------------------

TEST(MultiThreadedExecutor, number_of_threads)
{
  const size_t hardware = std::max<size_t>(std::thread::hardware_concurrency(), 2);
  const std::vector<std::pair<size_t, size_t>> cases = {{0, hardware}, {1, 1}, {3, 3}};
  for (const auto & c : cases) {
    rclcpp::executors::MultiThreadedExecutor executor(rclcpp::ExecutorOptions(), c.first);
    EXPECT_EQ(c.second, executor.get_number_of_threads()) << "asked for " << c.first;
  }
}

// Two callbacks that each wait for the other to start can only both finish in time when the
// executor runs them on two threads at once.
TEST(MultiThreadedExecutor, runs_reentrant_callbacks_and_different_groups_at_once)
{
  using Setup =
    std::function<void(rclcpp::Node &, Handshake &, std::vector<std::shared_ptr<void>> &)>;
  struct Case
  {
    std::string name;
    Setup setup;
  };
  const std::vector<Case> cases = {
    {"two timers of one reentrant group",
     [](rclcpp::Node & node, Handshake & handshake, std::vector<std::shared_ptr<void>> & keep) {
       auto group = node.create_callback_group(rclcpp::CallbackGroupType::Reentrant);
       keep.push_back(group);
       for (int i = 0; i < 2; ++i) {
         keep.push_back(node.create_wall_timer(
           1ms, [&handshake] { handshake.arrive(); }, group));
       }
     }},
    {"timers of two mutually exclusive groups",
     [](rclcpp::Node & node, Handshake & handshake, std::vector<std::shared_ptr<void>> & keep) {
       for (int i = 0; i < 2; ++i) {
         auto group = node.create_callback_group(rclcpp::CallbackGroupType::MutuallyExclusive);
         keep.push_back(group);
         keep.push_back(node.create_wall_timer(
           1ms, [&handshake] { handshake.arrive(); }, group));
       }
     }},
    {"one subscription of a reentrant group, two messages",
     [](rclcpp::Node & node, Handshake & handshake, std::vector<std::shared_ptr<void>> & keep) {
       auto group = node.create_callback_group(rclcpp::CallbackGroupType::Reentrant);
       keep.push_back(group);
       auto topic = std::make_shared<Topic>(
         node, "reentrant", [&handshake](const StringMsg &) { handshake.arrive(); }, group);
       ASSERT_TRUE(topic->matched());
       topic->publish(0);
       topic->publish(1);
       keep.push_back(topic);
     }},
  };
  for (const auto & c : cases) {
    SCOPED_TRACE(c.name);
    auto node = std::make_shared<rclcpp::Node>(unique_name("overlap"));
    Handshake handshake;
    std::vector<std::shared_ptr<void>> keep;
    c.setup(*node, handshake, keep);
    rclcpp::executors::MultiThreadedExecutor executor(rclcpp::ExecutorOptions(), 2);
    executor.add_node(node);
    {
      BackgroundSpin spin(executor);
      EXPECT_TRUE(wait_until([&] { return handshake.settled(); }, 20s));
    }
    EXPECT_TRUE(handshake.overlapped());
  }
}

TEST(MultiThreadedExecutor, never_runs_two_callbacks_of_a_mutually_exclusive_group_at_once)
{
  using GroupOf = std::function<rclcpp::CallbackGroup::SharedPtr(rclcpp::Node &)>;
  const std::vector<std::pair<std::string, GroupOf>> cases = {
    {"the node's default group", [](rclcpp::Node &) { return nullptr; }},
    {"a created group",
     [](rclcpp::Node & node) {
       return node.create_callback_group(rclcpp::CallbackGroupType::MutuallyExclusive);
     }},
  };
  for (const auto & c : cases) {
    SCOPED_TRACE(c.first);
    auto node = std::make_shared<rclcpp::Node>(unique_name("exclusive"));
    auto group = c.second(*node);
    OverlapProbe probe;
    std::atomic<int> received{0};
    std::vector<rclcpp::TimerBase::SharedPtr> timers;
    for (int i = 0; i < 3; ++i) {
      timers.push_back(node->create_wall_timer(
        1ms, [&probe] { probe.visit(); }, group));
    }
    Topic topic(
      *node, "exclusive",
      [&](const StringMsg &) {
        probe.visit();
        ++received;
      },
      group);
    ASSERT_TRUE(topic.matched());

    rclcpp::executors::MultiThreadedExecutor executor(rclcpp::ExecutorOptions(), 4);
    executor.add_node(node);
    {
      BackgroundSpin spin(executor);
      int index = 0;
      EXPECT_TRUE(wait_until([&] {
        topic.publish(index++);
        return probe.calls() >= 60 && received >= 5;
      }));
    }
    EXPECT_EQ(1, probe.max_active());
  }
}

TEST(MultiThreadedExecutor, exception_of_a_callback_ends_spin_and_is_rethrown)
{
  auto node = std::make_shared<rclcpp::Node>(unique_name("throwing"));
  auto group = node->create_callback_group(rclcpp::CallbackGroupType::Reentrant);
  auto timer = node->create_wall_timer(1ms, [] { throw std::runtime_error("from a callback"); });
  std::atomic<int> calls{0};
  auto busy = node->create_wall_timer(
    1ms, [&] { ++calls; }, group);
  rclcpp::executors::MultiThreadedExecutor executor(rclcpp::ExecutorOptions(), 3);
  executor.add_node(node);
  BackgroundSpin spin(executor);
  ASSERT_TRUE(wait_until([&] { return spin.finished(); }));
  spin.stop();
  ASSERT_TRUE(spin.error() != nullptr);
  try {
    std::rethrow_exception(spin.error());
  } catch (const std::runtime_error & error) {
    EXPECT_STREQ("from a callback", error.what());
  }
}

}  // namespace
