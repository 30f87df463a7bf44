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

// Wait sets: what wait() reports for each kind of entity (and that it clears guard conditions
// and that a timer run from a wait-set loop fires once a period), what adding and removing
// refuse, and a thread-safe wait set changed while another thread waits.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "executor_test_support.hpp"
#include "rclcpp/rclcpp.hpp"
#include "std_msgs/msg/string.hpp"

using namespace std::chrono_literals;
using executor_test::StringMsg;
using executor_test::unique_topic;
using executor_test::wait_until;

namespace
{

// A node with a subscription that no executor takes (as the wait-set examples make it), and a
// publisher on its topic.
struct WaitSetFixture
{
  explicit WaitSetFixture(const std::string & stem)
  : node(std::make_shared<rclcpp::Node>("wait_set_" + stem))
  {
    auto group = node->create_callback_group(rclcpp::CallbackGroupType::MutuallyExclusive, false);
    rclcpp::SubscriptionOptions options;
    options.callback_group = group;
    subscription = node->create_subscription<StringMsg>(
      unique_topic(stem), 10, [this](const StringMsg & msg) { handled.push_back(msg.data); },
      options);
    publisher = node->create_publisher<StringMsg>(unique_topic(stem), 10);
    EXPECT_TRUE(wait_until([this] { return publisher->get_subscription_count() == 1; }));
  }

  void publish(const std::string & text)
  {
    StringMsg msg;
    msg.data = text;
    publisher->publish(msg);
  }

  rclcpp::Node::SharedPtr node;
  rclcpp::Subscription<StringMsg>::SharedPtr subscription;
  rclcpp::Publisher<StringMsg>::SharedPtr publisher;
  std::vector<std::string> handled;
};

size_t ready_count(const void * const * entries, size_t size)
{
  size_t count = 0;
  for (size_t i = 0; i < size; ++i) {
    count += entries[i] != nullptr ? 1 : 0;
  }
  return count;
}

}  // namespace

TEST(WaitSet, reports_what_is_ready_by_kind)
{
  WaitSetFixture fixture("kinds");
  auto guard = std::make_shared<rclcpp::GuardCondition>();
  auto timer = fixture.node->create_wall_timer(10s, []() {});
  rclcpp::WaitSet wait_set;
  EXPECT_EQ(wait_set.wait(0ms).kind(), rclcpp::WaitResultKind::Empty);

  wait_set.add_subscription(fixture.subscription);
  wait_set.add_guard_condition(guard);
  wait_set.add_timer(timer);
  const auto & rcl = [&]() -> const rcl_wait_set_t & { return wait_set.get_rcl_wait_set(); };

  struct Case
  {
    const char * what;
    std::function<void()> make_ready;
    size_t subscriptions, guard_conditions, timers;
  };
  const Case cases[] = {
    {"nothing", []() {}, 0, 0, 0},
    {"a triggered guard condition", [&]() { guard->trigger(); }, 0, 1, 0},
    {"the same guard condition, cleared by the last wait", []() {}, 0, 0, 0},
    {"a message", [&]() { fixture.publish("one"); }, 1, 0, 0},
    {"the message again, not taken yet", []() {}, 1, 0, 0},
  };
  for (const auto & c : cases) {
    SCOPED_TRACE(c.what);
    c.make_ready();
    const auto result = wait_set.wait(c.subscriptions + c.guard_conditions > 0 ? 5s : 50ms);
    const bool any = c.subscriptions + c.guard_conditions + c.timers > 0;
    ASSERT_EQ(result.kind(), any ? rclcpp::WaitResultKind::Ready : rclcpp::WaitResultKind::Timeout);
    if (!any) {
      EXPECT_THROW(result.get_wait_set(), std::runtime_error);
      continue;
    }
    ASSERT_EQ(rcl().size_of_subscriptions, 1u);
    EXPECT_EQ(
      ready_count(reinterpret_cast<const void * const *>(rcl().subscriptions), 1), c.subscriptions);
    EXPECT_EQ(
      ready_count(reinterpret_cast<const void * const *>(rcl().guard_conditions), 1),
      c.guard_conditions);
    EXPECT_EQ(ready_count(reinterpret_cast<const void * const *>(rcl().timers), 1), c.timers);
  }

  // Taking the message by hand and handing it to the callback, as the examples do.
  StringMsg msg;
  rclcpp::MessageInfo info;
  ASSERT_TRUE(fixture.subscription->take(msg, info));
  EXPECT_EQ(msg.data, "one");
  EXPECT_GT(info.get_rmw_message_info().source_timestamp, 0);
  std::shared_ptr<void> type_erased = std::make_shared<StringMsg>(msg);
  fixture.subscription->handle_message(type_erased, info);
  EXPECT_EQ(fixture.handled, std::vector<std::string>{"one"});
  EXPECT_EQ(wait_set.wait(50ms).kind(), rclcpp::WaitResultKind::Timeout);
}

TEST(WaitSet, a_timer_run_from_a_wait_set_loop_fires_once_a_period)
{
  auto node = std::make_shared<rclcpp::Node>("wait_set_timer");
  int calls = 0;
  auto group = node->create_callback_group(rclcpp::CallbackGroupType::MutuallyExclusive, false);
  auto timer = node->create_wall_timer(
    100ms, [&calls]() { ++calls; }, group);
  rclcpp::WaitSet wait_set;
  wait_set.add_timer(timer);
  // A loop that runs the timer whenever the wait set says it is ready: execute_callback() must
  // take the due call, or the loop would spin on a timer that stays ready.
  const auto end = std::chrono::steady_clock::now() + 550ms;
  int readies = 0;
  while (std::chrono::steady_clock::now() < end) {
    const auto result = wait_set.wait(end - std::chrono::steady_clock::now());
    if (result.kind() == rclcpp::WaitResultKind::Ready) {
      ASSERT_NE(result.get_wait_set().get_rcl_wait_set().timers[0U], nullptr);
      timer->execute_callback();
      ++readies;
    }
  }
  EXPECT_EQ(calls, readies);
  EXPECT_GE(calls, 4);
  EXPECT_LE(calls, 6);
}

TEST(WaitSet, refuses_what_it_cannot_hold)
{
  WaitSetFixture fixture("refusals");
  auto timer = fixture.node->create_wall_timer(1s, []() {});
  auto guard = std::make_shared<rclcpp::GuardCondition>();
  rclcpp::WaitSet first;
  first.add_subscription(fixture.subscription);
  first.add_timer(timer);
  first.add_guard_condition(guard);

  rclcpp::WaitSet second;
  const std::vector<std::pair<const char *, std::function<void()>>> refusals = {
    {"a subscription of another wait set",
     [&]() { second.add_subscription(fixture.subscription); }},
    {"a timer of another wait set", [&]() { second.add_timer(timer); }},
    {"a guard condition of another wait set", [&]() { second.add_guard_condition(guard); }},
    {"the same subscription twice", [&]() { first.add_subscription(fixture.subscription); }},
    {"removing what is not there", [&]() { second.remove_timer(timer); }},
  };
  for (const auto & [what, action] : refusals) {
    SCOPED_TRACE(what);
    EXPECT_THROW(action(), std::runtime_error);
  }
  EXPECT_THROW(second.add_timer(nullptr), std::invalid_argument);

  // Removed (or with its wait set gone), an entity can join another wait set.
  first.remove_subscription(fixture.subscription);
  EXPECT_NO_THROW(second.add_subscription(fixture.subscription));
  {
    rclcpp::WaitSet short_lived;
    short_lived.add_guard_condition(std::make_shared<rclcpp::GuardCondition>());
  }
  auto other_guard = std::make_shared<rclcpp::GuardCondition>();
  {
    rclcpp::WaitSet short_lived;
    short_lived.add_guard_condition(other_guard);
  }
  EXPECT_NO_THROW(second.add_guard_condition(other_guard));
}

TEST(WaitSet, static_wait_set_holds_what_it_was_made_with)
{
  WaitSetFixture fixture("static");
  using Static = rclcpp::StaticWaitSet<1, 0, 0, 0, 0, 0>;
  Static wait_set(std::array<Static::SubscriptionEntry, 1>{{{fixture.subscription}}});
  EXPECT_EQ(wait_set.wait(50ms).kind(), rclcpp::WaitResultKind::Timeout);
  fixture.publish("static");
  const auto result = wait_set.wait(5s);
  ASSERT_EQ(result.kind(), rclcpp::WaitResultKind::Ready);
  EXPECT_NE(result.get_wait_set().get_rcl_wait_set().subscriptions[0U], nullptr);
}

TEST(WaitSet, thread_safe_wait_set_sees_what_another_thread_adds_while_it_waits)
{
  rclcpp::ThreadSafeWaitSet wait_set;
  wait_set.add_guard_condition(std::make_shared<rclcpp::GuardCondition>());
  auto late = std::make_shared<rclcpp::GuardCondition>();
  late->trigger();
  std::thread adder([&]() {
    std::this_thread::sleep_for(100ms);
    wait_set.add_guard_condition(late);
  });
  const auto started = std::chrono::steady_clock::now();
  const auto result = wait_set.wait(10s);
  adder.join();
  ASSERT_EQ(result.kind(), rclcpp::WaitResultKind::Ready);
  EXPECT_NE(result.get_wait_set().get_rcl_wait_set().guard_conditions[1U], nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}
