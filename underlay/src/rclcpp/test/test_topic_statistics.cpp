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

// Topic statistics: the running statistics of a window, and the MetricsMessages a subscription
// with statistics enabled publishes (Humble's names, units and order of data points).

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "executor_test_support.hpp"
#include "rclcpp/detail/topic_statistics.hpp"
#include "rclcpp/rclcpp.hpp"
#include "sensor_msgs/msg/image.hpp"
#include "statistics_msgs/msg/metrics_message.hpp"
#include "statistics_msgs/msg/statistic_data_type.hpp"

using namespace std::chrono_literals;
using executor_test::BackgroundSpin;
using executor_test::unique_topic;
using executor_test::wait_until;

TEST(TopicStatistics, moving_statistics_of_a_window)
{
  struct Case
  {
    std::vector<double> values;
    double average, minimum, maximum, deviation;
  };
  const double nan = std::nan("");
  const Case cases[] = {
    {{}, nan, nan, nan, nan},
    {{4.0}, 4.0, 4.0, 4.0, 0.0},
    {{2.0, 4.0, 4.0, 4.0, 5.0, 5.0, 7.0, 9.0}, 5.0, 2.0, 9.0, 2.0},
    {{-1.5, nan, 1.5}, 0.0, -1.5, 1.5, 1.5},
  };
  for (const auto & c : cases) {
    rclcpp::detail::MovingStatistics statistics;
    for (double value : c.values) {
      statistics.add(value);
    }
    const auto same = [](double expected, double actual) {
      return std::isnan(expected) ? std::isnan(actual) : std::abs(expected - actual) < 1e-9;
    };
    EXPECT_TRUE(same(c.average, statistics.average())) << statistics.average();
    EXPECT_TRUE(same(c.minimum, statistics.minimum())) << statistics.minimum();
    EXPECT_TRUE(same(c.maximum, statistics.maximum())) << statistics.maximum();
    EXPECT_TRUE(same(c.deviation, statistics.standard_deviation()))
      << statistics.standard_deviation();
  }
}

TEST(TopicStatistics, an_enabled_subscription_publishes_age_and_period)
{
  using statistics_msgs::msg::MetricsMessage;
  using statistics_msgs::msg::StatisticDataType;
  auto node = std::make_shared<rclcpp::Node>("topic_statistics_node");
  const std::string topic = unique_topic("statistics_data");
  const std::string statistics_topic = unique_topic("statistics");

  rclcpp::SubscriptionOptions options;
  options.topic_stats_options.state = rclcpp::TopicStatisticsState::Enable;
  options.topic_stats_options.publish_topic = statistics_topic;
  options.topic_stats_options.publish_period = 300ms;
  auto subscription = node->create_subscription<sensor_msgs::msg::Image>(
    topic, 10, [](const sensor_msgs::msg::Image &) {}, options);

  std::mutex mutex;
  std::map<std::string, MetricsMessage> latest;
  auto watcher = node->create_subscription<MetricsMessage>(
    statistics_topic, 10, [&](const MetricsMessage & message) {
      std::lock_guard<std::mutex> lock(mutex);
      if (message.statistics.size() == 5 && message.statistics[3].data > 0) {
        latest[message.metrics_source] = message;
      }
    });
  auto publisher = node->create_publisher<sensor_msgs::msg::Image>(topic, 10);
  ASSERT_TRUE(wait_until([&] { return publisher->get_subscription_count() == 1; }));

  rclcpp::executors::SingleThreadedExecutor executor;
  executor.add_node(node);
  BackgroundSpin spin(executor);
  // Stamped 50 ms in the past, every 20 ms: an age of at least 50 ms, a period near 20 ms.
  ASSERT_TRUE(wait_until(
    [&] {
      sensor_msgs::msg::Image image;
      image.header.stamp = rclcpp::Time(node->now().nanoseconds() - 50000000LL);
      publisher->publish(image);
      std::this_thread::sleep_for(20ms);
      std::lock_guard<std::mutex> lock(mutex);
      return latest.size() == 2;
    },
    10000ms));
  spin.stop();

  const std::vector<uint8_t> order = {
    StatisticDataType::STATISTICS_DATA_TYPE_AVERAGE,
    StatisticDataType::STATISTICS_DATA_TYPE_MAXIMUM,
    StatisticDataType::STATISTICS_DATA_TYPE_MINIMUM,
    StatisticDataType::STATISTICS_DATA_TYPE_SAMPLE_COUNT,
    StatisticDataType::STATISTICS_DATA_TYPE_STDDEV};
  for (const auto & [source, message] : latest) {
    SCOPED_TRACE(source);
    EXPECT_EQ(message.measurement_source_name, "topic_statistics_node");
    EXPECT_EQ(message.unit, "ms");
    for (size_t i = 0; i < order.size(); ++i) {
      EXPECT_EQ(message.statistics[i].data_type, order[i]);
    }
    const double average = message.statistics[0].data;
    const double maximum = message.statistics[1].data;
    const double minimum = message.statistics[2].data;
    EXPECT_LE(minimum, average);
    EXPECT_LE(average, maximum);
    EXPECT_LT(
      rclcpp::Time(message.window_start).nanoseconds(),
      rclcpp::Time(message.window_stop).nanoseconds());
  }
  ASSERT_EQ(latest.count("message_age"), 1u);
  ASSERT_EQ(latest.count("message_period"), 1u);
  EXPECT_GE(latest["message_age"].statistics[2].data, 50.0);
  EXPECT_GE(latest["message_period"].statistics[0].data, 15.0);
}

TEST(TopicStatistics, a_period_that_is_not_positive_is_refused)
{
  auto node = std::make_shared<rclcpp::Node>("topic_statistics_refusal");
  rclcpp::SubscriptionOptions options;
  options.topic_stats_options.state = rclcpp::TopicStatisticsState::Enable;
  options.topic_stats_options.publish_period = 0ms;
  EXPECT_THROW(
    node->create_subscription<sensor_msgs::msg::Image>(
      unique_topic("refused"), 10, [](const sensor_msgs::msg::Image &) {}, options),
    std::invalid_argument);
}
