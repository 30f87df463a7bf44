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

// Programs written the way ROS 2 Humble's rclcpp examples and tutorials use the API (member
// function callbacks through std::bind, callback groups with a multi-threaded executor, a
// WallRate loop around spin_some), compiled against these headers and run for a moment.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "executor_test_support.hpp"
#include "rclcpp/rclcpp.hpp"
#include "std_msgs/msg/string.hpp"

namespace
{

using namespace std::chrono_literals;
using std::placeholders::_1;

class CountingPublisher : public rclcpp::Node
{
public:
  CountingPublisher(const std::string & name, const std::string & topic) : Node(name)
  {
    publisher_ = this->create_publisher<std_msgs::msg::String>(topic, 10);
    timer_ = this->create_wall_timer(20ms, std::bind(&CountingPublisher::on_timer, this));
  }

private:
  void on_timer()
  {
    auto message = std_msgs::msg::String();
    message.data = "message " + std::to_string(count_++);
    RCLCPP_DEBUG(this->get_logger(), "publishing '%s'", message.data.c_str());
    publisher_->publish(message);
  }

  rclcpp::TimerBase::SharedPtr timer_;
  rclcpp::Publisher<std_msgs::msg::String>::SharedPtr publisher_;
  size_t count_ = 0;
};

class CountingSubscriber : public rclcpp::Node
{
public:
  CountingSubscriber(const std::string & name, const std::string & topic) : Node(name)
  {
    subscription_ = this->create_subscription<std_msgs::msg::String>(
      topic, 10, std::bind(&CountingSubscriber::on_message, this, _1));
  }

  std::atomic<int> received{0};

private:
  void on_message(const std_msgs::msg::String & message)
  {
    RCLCPP_DEBUG(this->get_logger(), "heard '%s'", message.data.c_str());
    ++received;
  }

  rclcpp::Subscription<std_msgs::msg::String>::SharedPtr subscription_;
};

// Two subscriptions of one topic, each in a mutually exclusive group of its own, so that a
// multi-threaded executor may run them side by side; a timer in the default group.
class TwoGroupsNode : public rclcpp::Node
{
public:
  explicit TwoGroupsNode(const std::string & topic) : Node("two_groups")
  {
    first_group_ = this->create_callback_group(rclcpp::CallbackGroupType::MutuallyExclusive);
    second_group_ = this->create_callback_group(rclcpp::CallbackGroupType::MutuallyExclusive);
    auto first_options = rclcpp::SubscriptionOptions();
    first_options.callback_group = first_group_;
    auto second_options = rclcpp::SubscriptionOptions();
    second_options.callback_group = second_group_;
    first_ = this->create_subscription<std_msgs::msg::String>(
      topic, rclcpp::QoS(10), std::bind(&TwoGroupsNode::on_first, this, _1), first_options);
    second_ = this->create_subscription<std_msgs::msg::String>(
      topic, rclcpp::QoS(10), std::bind(&TwoGroupsNode::on_second, this, _1), second_options);
    timer_ = this->create_wall_timer(50ms, [this]() -> void { ++ticks; });
  }

  std::atomic<int> first_received{0};
  std::atomic<int> second_received{0};
  std::atomic<int> ticks{0};

private:
  void on_first(const std_msgs::msg::String::ConstSharedPtr message)
  {
    (void)message;
    ++first_received;
  }

  void on_second(const std_msgs::msg::String::SharedPtr message)
  {
    (void)message;
    ++second_received;
  }

  rclcpp::CallbackGroup::SharedPtr first_group_;
  rclcpp::CallbackGroup::SharedPtr second_group_;
  rclcpp::Subscription<std_msgs::msg::String>::SharedPtr first_;
  rclcpp::Subscription<std_msgs::msg::String>::SharedPtr second_;
  rclcpp::TimerBase::SharedPtr timer_;
};

TEST(ExecutorExamples, multi_threaded_executor_with_callback_groups)
{
  const std::string topic = executor_test::unique_topic("example_groups");
  auto publisher_node = std::make_shared<CountingPublisher>("example_publisher", topic);
  auto groups_node = std::make_shared<TwoGroupsNode>(topic);
  rclcpp::executors::MultiThreadedExecutor executor;
  executor.add_node(publisher_node);
  executor.add_node(groups_node);
  executor_test::BackgroundSpin spin(executor);
  EXPECT_TRUE(executor_test::wait_until([&] {
    return groups_node->first_received >= 3 && groups_node->second_received >= 3 &&
           groups_node->ticks >= 1;
  }));
}

// A talker-style loop: publish, spin_some, sleep for the rest of the period.
TEST(ExecutorExamples, wall_rate_loop_around_spin_some)
{
  const std::string topic = executor_test::unique_topic("example_loop");
  auto talker = rclcpp::Node::make_shared("example_talker");
  auto publisher = talker->create_publisher<std_msgs::msg::String>(topic, 10);
  auto listener = std::make_shared<CountingSubscriber>("example_listener", topic);
  rclcpp::WallRate loop_rate(50ms);
  int iterations = 0;
  while (rclcpp::ok() && listener->received < 3 && iterations++ < 200) {
    auto message = std::make_unique<std_msgs::msg::String>();
    message->data = "tick";
    publisher->publish(std::move(message));
    rclcpp::spin_some(listener);
    loop_rate.sleep();
  }
  EXPECT_GE(listener->received, 3);
}

TEST(ExecutorExamples, single_threaded_executor_spin_once_and_until_future)
{
  const std::string topic = executor_test::unique_topic("example_future");
  auto publisher_node = std::make_shared<CountingPublisher>("example_future_publisher", topic);
  auto node = rclcpp::Node::make_shared("example_future");
  std::promise<std::string> first;
  bool fulfilled = false;
  auto subscription = node->create_subscription<std_msgs::msg::String>(
    topic, 10, [&](std_msgs::msg::String::UniquePtr message) {
      if (!fulfilled) {
        first.set_value(message->data);
        fulfilled = true;
      }
    });
  rclcpp::executors::SingleThreadedExecutor executor;
  executor.add_node(publisher_node);
  executor.add_node(node);
  executor.spin_once(0s);
  auto future = first.get_future();
  ASSERT_EQ(rclcpp::FutureReturnCode::SUCCESS, executor.spin_until_future_complete(future, 10s));
  EXPECT_EQ(0u, future.get().rfind("message ", 0));
}

}  // namespace
