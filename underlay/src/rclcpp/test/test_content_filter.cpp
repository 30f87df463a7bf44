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

// Content filters: expressions evaluated on messages (a table of expressions against two
// messages, and of the expressions refused with their reasons), and a subscription whose filter
// is set, changed, removed and read back while a publisher sends.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "executor_test_support.hpp"
#include "rclcpp/detail/cdr.hpp"
#include "rclcpp/detail/content_filter.hpp"
#include "rclcpp/rclcpp.hpp"
#include "rosidl_typesupport_introspection_cpp/message_type_support_decl.hpp"
#include "sensor_msgs/msg/image.hpp"
#include "test_msgs/msg/nested.hpp"

using namespace std::chrono_literals;
using executor_test::BackgroundSpin;
using executor_test::unique_topic;
using executor_test::wait_until;
using rclcpp::detail::ContentFilterExpression;
using sensor_msgs::msg::Image;
using test_msgs::msg::Nested;

namespace
{

template <typename T>
const rosidl_message_type_support_t * support()
{
  return rosidl_typesupport_introspection_cpp::get_message_type_support_handle<T>();
}

Image image(const std::string & frame, uint32_t height, const std::string & encoding)
{
  Image message;
  message.header.frame_id = frame;
  message.header.stamp.sec = 7;
  message.height = height;
  message.encoding = encoding;
  return message;
}

Nested nested(bool flag, int8_t small, uint64_t big, double real)
{
  Nested message;
  message.basic_types_value.bool_value = flag;
  message.basic_types_value.int8_value = small;
  message.basic_types_value.uint64_value = big;
  message.basic_types_value.float64_value = real;
  return message;
}

}  // namespace

TEST(ContentFilterExpression, evaluates_on_each_field_kind)
{
  struct Case
  {
    const char * expression;
    std::vector<std::string> parameters;
    bool first, second;
  };
  const Image first_image = image("camera", 480, "rgb8");
  const Image second_image = image("depth", 720, "mono16");
  const Case image_cases[] = {
    {"", {}, true, true},
    {"encoding = 'rgb8'", {}, true, false},
    {"encoding <> %0", {"'rgb8'"}, false, true},
    {"header.frame_id = %1 OR height > %0", {"700", "'camera'"}, true, true},
    {"header.frame_id = 'camera' AND height > 700", {}, false, false},
    {"NOT (height >= 720)", {}, true, false},
    {"height BETWEEN 400 AND 500", {}, true, false},
    {"height NOT BETWEEN 400 AND 500", {}, false, true},
    {"encoding LIKE 'mono%'", {}, false, true},
    {"encoding LIKE 'rgb_'", {}, true, false},
    {"encoding NOT LIKE '%8'", {}, false, true},
    {"header.stamp.sec = 7 and height < 600", {}, true, false},
    {"720 = height", {}, false, true},
    {"'depth' < header.frame_id OR header.frame_id < 'd'", {}, true, false},
  };
  for (const auto & c : image_cases) {
    SCOPED_TRACE(c.expression);
    ContentFilterExpression expression(support<Image>(), c.expression, c.parameters);
    EXPECT_EQ(expression.matches(&first_image), c.first);
    EXPECT_EQ(expression.matches(&second_image), c.second);
    // The same answer from the bytes on the wire.
    const auto bytes = rclcpp::detail::cdr_serialize(support<Image>(), &second_image);
    EXPECT_EQ(expression.matches_serialized(bytes.data(), bytes.size()), c.second);
  }

  const Nested first_nested = nested(true, -5, 18446744073709551615ULL, 0.25);
  const Nested second_nested = nested(false, 5, 18446744073709551614ULL, -2e300);
  const Case nested_cases[] = {
    {"basic_types_value.bool_value = TRUE", {}, true, false},
    {"basic_types_value.bool_value <> %0", {"true"}, false, true},
    {"basic_types_value.int8_value < 0", {}, true, false},
    {"basic_types_value.uint64_value = 18446744073709551615", {}, true, false},
    {"basic_types_value.float64_value >= -1.5e300", {}, true, false},
  };
  for (const auto & c : nested_cases) {
    SCOPED_TRACE(c.expression);
    ContentFilterExpression expression(support<Nested>(), c.expression, c.parameters);
    EXPECT_EQ(expression.matches(&first_nested), c.first);
    EXPECT_EQ(expression.matches(&second_nested), c.second);
  }

  // Bytes that are not the type match nothing.
  const uint8_t garbage[] = {0, 1, 0, 0, 0xff, 0xff, 0xff, 0xff};
  EXPECT_FALSE(ContentFilterExpression(support<Image>(), "height > 0", {})
                 .matches_serialized(garbage, sizeof(garbage)));
}

TEST(ContentFilterExpression, refuses_what_it_cannot_evaluate)
{
  struct Case
  {
    const char * expression;
    std::vector<std::string> parameters;
    const char * reason;
  };
  const Case cases[] = {
    {"width = %1", {"1"}, "parameter %1 not given"},
    {"widht = 1", {}, "no field 'widht' in sensor_msgs::msg::Image"},
    {"data = 1", {}, "is a sequence or array"},
    {"header = 1", {}, "is a message"},
    {"height.sec = 1", {}, "has no fields"},
    {"encoding = 8", {}, "cannot compare a string with a number"},
    {"height LIKE '1%'", {}, "LIKE compares strings"},
    {"height = %0", {"1 2"}, "is not one literal"},
    {"height = 'open", {}, "unterminated string"},
    {"(height = 1", {}, "')' expected"},
    {"height = 1 height", {}, "unexpected 'height'"},
    {"height BETWEEN 1 OR 2", {}, "AND of BETWEEN expected"},
    {"height ; 1", {}, "unexpected character ';'"},
  };
  for (const auto & c : cases) {
    SCOPED_TRACE(c.expression);
    try {
      ContentFilterExpression(support<Image>(), c.expression, c.parameters);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument & error) {
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    }
  }
}

TEST(ContentFilter, a_subscription_receives_what_its_filter_lets_through)
{
  auto node = std::make_shared<rclcpp::Node>("content_filter_node");
  const std::string topic = unique_topic("content_filter");
  std::mutex mutex;
  std::vector<uint32_t> heights;
  rclcpp::SubscriptionOptions options;
  options.content_filter_options.filter_expression = "height > %0";
  options.content_filter_options.expression_parameters = {"100"};
  auto subscription = node->create_subscription<Image>(
    topic, rclcpp::QoS(50).reliable(),
    [&](const Image & message) {
      std::lock_guard<std::mutex> lock(mutex);
      heights.push_back(message.height);
    },
    options);
  auto publisher = node->create_publisher<Image>(topic, rclcpp::QoS(50).reliable());
  ASSERT_TRUE(wait_until([&] { return publisher->get_subscription_count() == 1; }));
  rclcpp::executors::SingleThreadedExecutor executor;
  executor.add_node(node);
  BackgroundSpin spin(executor);

  // Sends the heights, then a marker that every filter below lets through, and returns what
  // arrived up to the marker.
  const auto received = [&](std::vector<uint32_t> sent) {
    // A new filter may have made a new reader: both ends must see each other first.
    EXPECT_TRUE(wait_until([&] {
      return publisher->get_subscription_count() == 1 && subscription->get_publisher_count() == 1;
    }));
    {
      std::lock_guard<std::mutex> lock(mutex);
      heights.clear();
    }
    sent.push_back(1000);
    for (uint32_t height : sent) {
      publisher->publish(image("camera", height, "rgb8"));
    }
    EXPECT_TRUE(wait_until([&] {
      std::lock_guard<std::mutex> lock(mutex);
      return !heights.empty() && heights.back() == 1000;
    }));
    std::lock_guard<std::mutex> lock(mutex);
    return std::vector<uint32_t>(heights.begin(), heights.end() - 1);
  };

  EXPECT_TRUE(subscription->is_cft_enabled());
  EXPECT_EQ(received({50, 150, 100, 200}), (std::vector<uint32_t>{150, 200}));

  subscription->set_content_filter("height < %0 OR height = %1", {"60", "1000"});
  const auto options_now = subscription->get_content_filter();
  EXPECT_EQ(options_now.filter_expression, "height < %0 OR height = %1");
  EXPECT_EQ(options_now.expression_parameters, (std::vector<std::string>{"60", "1000"}));
  EXPECT_EQ(received({50, 150, 59, 61}), (std::vector<uint32_t>{50, 59}));

  // A refused filter leaves the one in force.
  EXPECT_THROW(subscription->set_content_filter("height = 'x'"), rclcpp::exceptions::RCLError);
  EXPECT_EQ(received({10, 70}), (std::vector<uint32_t>{10}));

  // No filter: everything arrives, and there is nothing left to read back or remove.
  subscription->set_content_filter("");
  EXPECT_FALSE(subscription->is_cft_enabled());
  EXPECT_EQ(received({10, 70}), (std::vector<uint32_t>{10, 70}));
  EXPECT_THROW(subscription->get_content_filter(), rclcpp::exceptions::RCLError);
  EXPECT_THROW(subscription->set_content_filter(""), rclcpp::exceptions::RCLError);

  // And a filter again on the subscription that had none.
  subscription->set_content_filter("height >= 70");
  EXPECT_TRUE(subscription->is_cft_enabled());
  EXPECT_EQ(received({10, 70}), (std::vector<uint32_t>{70}));
  spin.stop();

  // An invalid filter fails the subscription as rcl does.
  rclcpp::SubscriptionOptions invalid;
  invalid.content_filter_options.filter_expression = "no_such_field = 1";
  EXPECT_THROW(
    node->create_subscription<Image>(
      topic, 10, [](const Image &) {}, invalid),
    rclcpp::exceptions::RCLError);
}
