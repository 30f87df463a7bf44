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

// Type adapters: what the adapter names resolve to, and messages converted both ways between
// a custom type and its ROS message, for every publish form and every callback form.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "executor_test_support.hpp"
#include "rclcpp/rclcpp.hpp"
#include "rclcpp/type_adapter.hpp"
#include "std_msgs/msg/string.hpp"

using namespace std::chrono_literals;
using executor_test::BackgroundSpin;
using executor_test::StringMsg;
using executor_test::unique_topic;
using executor_test::wait_until;

// A custom type whose conversion leaves a mark, so that a test sees which way it went.
struct Shout
{
  std::string text;
};

template <>
struct rclcpp::TypeAdapter<Shout, std_msgs::msg::String>
{
  using is_specialized = std::true_type;
  using custom_type = Shout;
  using ros_message_type = std_msgs::msg::String;

  static void convert_to_ros_message(const custom_type & source, ros_message_type & destination)
  {
    destination.data = source.text + "!";
  }

  static void convert_to_custom(const ros_message_type & source, custom_type & destination)
  {
    destination.text = "<" + source.data + ">";
  }
};

RCLCPP_USING_CUSTOM_TYPE_AS_ROS_MESSAGE_TYPE(Shout, std_msgs::msg::String);

namespace
{

using ShoutAdapter = rclcpp::TypeAdapter<Shout, std_msgs::msg::String>;

// The names resolve as Humble's do.
static_assert(rclcpp::is_type_adapter<ShoutAdapter>::value, "an adapter is an adapter");
static_assert(!rclcpp::is_type_adapter<Shout>::value, "a custom type is not");
static_assert(
  std::is_same_v<rclcpp::adapt_type<Shout>::as<std_msgs::msg::String>, ShoutAdapter>,
  "adapt_type names the pair's adapter");
static_assert(
  std::is_same_v<rclcpp::TypeAdapter<Shout>::ros_message_type, std_msgs::msg::String>,
  "the implicit adapter of a custom type");
static_assert(
  std::is_same_v<rclcpp::TypeAdapter<ShoutAdapter>::custom_type, Shout>,
  "the adapter of an adapter is itself");
static_assert(
  !rclcpp::TypeAdapter<StringMsg>::is_specialized::value &&
    std::is_same_v<rclcpp::TypeAdapter<StringMsg>::custom_type, StringMsg>,
  "a plain message adapts nothing");
static_assert(
  std::is_same_v<rclcpp::Publisher<Shout>::ROSMessageType, std_msgs::msg::String> &&
    std::is_same_v<rclcpp::Subscription<ShoutAdapter>::SubscribedType, Shout>,
  "publishers and subscriptions of adapted types");

// A node spun in the background with one publisher of MessageT; subscriptions come per case.
template <typename MessageT>
struct Link
{
  explicit Link(const std::string & stem)
  : node(std::make_shared<rclcpp::Node>("type_adapter_" + stem)),
    topic(unique_topic(stem)),
    publisher(node->create_publisher<MessageT>(topic, 10))
  {
    executor.add_node(node);
  }

  rclcpp::Node::SharedPtr node;
  std::string topic;
  typename rclcpp::Publisher<MessageT>::SharedPtr publisher;
  rclcpp::executors::SingleThreadedExecutor executor;
};

}  // namespace

TEST(TypeAdapter, custom_messages_arrive_converted_for_every_callback_form)
{
  Link<ShoutAdapter> link("callbacks");
  std::vector<std::string> got;
  std::mutex mutex;
  auto record = [&](const std::string & text) {
    std::lock_guard<std::mutex> lock(mutex);
    got.push_back(text);
  };
  // Each callback form, with the custom type and with the ROS type, adds its own prefix.
  std::vector<rclcpp::SubscriptionBase::SharedPtr> subscriptions = {
    link.node->create_subscription<ShoutAdapter>(
      link.topic, 10, [&](const Shout & m) { record("cref " + m.text); }),
    link.node->create_subscription<ShoutAdapter>(
      link.topic, 10, [&](std::unique_ptr<Shout> m) { record("unique " + m->text); }),
    link.node->create_subscription<ShoutAdapter>(
      link.topic, 10, [&](std::shared_ptr<const Shout> m) { record("shared " + m->text); }),
    link.node->create_subscription<ShoutAdapter>(
      link.topic, 10,
      [&](const Shout & m, const rclcpp::MessageInfo & info) {
        record(
          "info " + m.text +
          (info.get_rmw_message_info().publication_sequence_number > 0 ? " seq" : " noseq"));
      }),
    link.node->create_subscription<ShoutAdapter>(
      link.topic, 10, [&](const StringMsg & m) { record("ros " + m.data); }),
    link.node->create_subscription<Shout>(
      link.topic, 10, [&](std::shared_ptr<StringMsg> m) { record("implicit " + m->data); }),
  };
  ASSERT_TRUE(wait_until([&] { return link.publisher->get_subscription_count() == 6; }));
  BackgroundSpin spin(link.executor);

  // Published as a custom value, a custom unique pointer and a ROS message.
  link.publisher->publish(Shout{"a"});
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return got.size() == 6;
  }));
  link.publisher->publish(std::make_unique<Shout>(Shout{"b"}));
  StringMsg ros;
  ros.data = "c";
  link.publisher->publish(ros);
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return got.size() == 18;
  }));
  spin.stop();

  std::sort(got.begin(), got.end());
  const std::vector<std::string> expected = {
    "cref <a!>",     "cref <b!>",     "cref <c>",     "implicit a!", "implicit b!", "implicit c",
    "info <a!> seq", "info <b!> seq", "info <c> seq", "ros a!",      "ros b!",      "ros c",
    "shared <a!>",   "shared <b!>",   "shared <c>",   "unique <a!>", "unique <b!>", "unique <c>"};
  EXPECT_EQ(got, expected);
}

TEST(TypeAdapter, take_converts_to_the_custom_type)
{
  Link<StringMsg> link("take");
  auto group =
    link.node->create_callback_group(rclcpp::CallbackGroupType::MutuallyExclusive, false);
  rclcpp::SubscriptionOptions options;
  options.callback_group = group;
  auto subscription = link.node->create_subscription<ShoutAdapter>(
    link.topic, 10, [](const Shout &) {}, options);
  ASSERT_TRUE(wait_until([&] { return link.publisher->get_subscription_count() == 1; }));
  StringMsg ros;
  ros.data = "x";
  link.publisher->publish(ros);
  ASSERT_TRUE(wait_until([&] { return subscription->has_data(); }));
  Shout custom;
  rclcpp::MessageInfo info;
  ASSERT_TRUE(subscription->take(custom, info));
  EXPECT_EQ(custom.text, "<x>");
  EXPECT_FALSE(subscription->take(custom, info));
}
