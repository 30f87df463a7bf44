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

// Helpers of the executor tests: a background spinner that always stops, polling with a
// deadline, topic and node names no other test process or test shares, and a matched
// publisher and subscription.

#ifndef EXECUTOR_TEST_SUPPORT_HPP_
#define EXECUTOR_TEST_SUPPORT_HPP_

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "rclcpp/rclcpp.hpp"
#include "std_msgs/msg/string.hpp"

namespace executor_test
{

using StringMsg = std_msgs::msg::String;

/// Polls until predicate() is true or the timeout has passed. \return predicate()'s last value.
template <typename Predicate>
bool wait_until(
  Predicate predicate, std::chrono::milliseconds timeout = std::chrono::milliseconds(10000))
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return predicate();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

/// A topic name of this process only, so that tests running side by side do not talk.
inline std::string unique_topic(const std::string & stem)
{
  return "/executor_test_" + std::to_string(getpid()) + "_" + stem;
}

/// Runs executor.spin() on a thread of its own until stop() or destruction.
class BackgroundSpin
{
public:
  explicit BackgroundSpin(rclcpp::Executor & executor)
  : executor_(executor),
    thread_([this]() {
      try {
        executor_.spin();
      } catch (...) {
        error_ = std::current_exception();
      }
      finished_.store(true);
    }),
    thread_id_(thread_.get_id())
  {
  }

  ~BackgroundSpin() { stop(); }

  /// Cancels until spin() has returned (a cancel that comes before spin() starts is lost),
  /// then joins the thread.
  void stop()
  {
    if (!thread_.joinable()) {
      return;
    }
    while (!finished_.load()) {
      executor_.cancel();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    thread_.join();
  }

  bool finished() const { return finished_.load(); }

  /// What spin() threw; valid after stop().
  std::exception_ptr error() const { return error_; }

  /// The thread that runs spin(), also after stop().
  std::thread::id thread_id() const { return thread_id_; }

private:
  rclcpp::Executor & executor_;
  std::atomic_bool finished_{false};
  std::exception_ptr error_;
  // After the members the thread uses, so that it starts once they exist.
  std::thread thread_;
  std::thread::id thread_id_;
};

/// Waits until the publisher and the subscription have matched each other.
template <typename PublisherT, typename SubscriptionT>
bool wait_for_match(const PublisherT & publisher, const SubscriptionT & subscription)
{
  return wait_until([&]() {
    return publisher->get_subscription_count() > 0 && subscription->get_publisher_count() > 0;
  });
}

/// A name no other call of this process gets: stem, "_", a counter.
/// Runs the process's tests in one ROS context, loopback only, in a DDS domain of its own so
/// that test binaries running side by side stay apart.
inline int run_tests_in_private_domain(int argc, char ** argv)
{
  setenv("ROS_LOCALHOST_ONLY", "1", 1);
  const std::string domain = std::to_string(1 + getpid() % 200);
  setenv("ROS_DOMAIN_ID", domain.c_str(), 1);
  testing::InitGoogleTest(&argc, argv);
  rclcpp::init(argc, argv, rclcpp::InitOptions(), rclcpp::SignalHandlerOptions::None);
  const int result = RUN_ALL_TESTS();
  rclcpp::shutdown();
  return result;
}

inline std::string unique_name(const std::string & stem)
{
  static std::atomic<int> counter{0};
  return stem + "_" + std::to_string(counter++);
}

/// A publisher and a subscription of one topic, matched with each other. The subscription
/// belongs to `node`, the publisher to a node of its own that no executor spins.
struct Topic
{
  rclcpp::Node::SharedPtr publisher_node;
  rclcpp::Publisher<StringMsg>::SharedPtr publisher;
  rclcpp::Subscription<StringMsg>::SharedPtr subscription;

  Topic(
    rclcpp::Node & node, const std::string & stem, std::function<void(const StringMsg &)> callback,
    rclcpp::CallbackGroup::SharedPtr group = nullptr)
  {
    const std::string topic = unique_topic(stem);
    rclcpp::SubscriptionOptions options;
    options.callback_group = group;
    subscription =
      node.create_subscription<StringMsg>(topic, rclcpp::QoS(100), std::move(callback), options);
    publisher_node = std::make_shared<rclcpp::Node>(unique_name("publisher"));
    publisher = publisher_node->create_publisher<StringMsg>(topic, rclcpp::QoS(100));
  }

  bool matched() const { return wait_for_match(publisher, subscription); }

  void publish(int index)
  {
    StringMsg message;
    message.data = std::to_string(index);
    publisher->publish(message);
  }
};

}  // namespace executor_test

#endif  // EXECUTOR_TEST_SUPPORT_HPP_
