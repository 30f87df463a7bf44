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

// Topic statistics: message age and period of a subscription, published as
// statistics_msgs/MetricsMessage with the names, units and order of Humble's collectors.

#include "rclcpp/detail/topic_statistics.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "rclcpp/node.hpp"
#include "rclcpp/publisher.hpp"
#include "rclcpp/timer.hpp"
#include "statistics_msgs/msg/metrics_message.hpp"
#include "statistics_msgs/msg/statistic_data_type.hpp"

namespace rclcpp
{
namespace detail
{

namespace
{

// Collects a subscription's message age and the period between its messages into two running
// statistics, and publishes each on a timer as a MetricsMessage before starting a new window.
// on_message adds samples under the mutex. publish_and_reset snapshots and clears both statistics
// under that mutex and publishes outside it. create_topic_statistics builds the publisher, the
// TopicStatistics and a wall timer whose callback holds only a weak pointer, and the destructor
// cancels that timer.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

builtin_interfaces::msg::Time to_time(int64_t ns)
{
  builtin_interfaces::msg::Time time;
  // Splits nanoseconds into whole seconds and the remainder, e.g. 1500000000 ns gives sec 1 and
  // nanosec 500000000.
  time.sec = static_cast<int32_t>(ns / 1000000000LL);
  time.nanosec = static_cast<uint32_t>(ns % 1000000000LL);
  return time;
}

statistics_msgs::msg::MetricsMessage metrics_message(
  const std::string & node_name, const char * metric, const MovingStatistics & statistics,
  int64_t window_start_ns, int64_t window_stop_ns)
{
  using statistics_msgs::msg::StatisticDataType;
  statistics_msgs::msg::MetricsMessage message;
  message.measurement_source_name = node_name;
  message.metrics_source = metric;
  message.unit = "ms";
  message.window_start = to_time(window_start_ns);
  message.window_stop = to_time(window_stop_ns);
  // The points keep a fixed order: average, maximum, minimum, sample count, standard deviation.
  // With no samples, every point but the count (0) is NaN.
  const std::pair<uint8_t, double> points[] = {
    {StatisticDataType::STATISTICS_DATA_TYPE_AVERAGE, statistics.average()},
    {StatisticDataType::STATISTICS_DATA_TYPE_MAXIMUM, statistics.maximum()},
    {StatisticDataType::STATISTICS_DATA_TYPE_MINIMUM, statistics.minimum()},
    {StatisticDataType::STATISTICS_DATA_TYPE_SAMPLE_COUNT, static_cast<double>(statistics.count())},
    {StatisticDataType::STATISTICS_DATA_TYPE_STDDEV, statistics.standard_deviation()}};
  for (const auto & [data_type, data] : points) {
    statistics_msgs::msg::StatisticDataPoint point;
    point.data_type = data_type;
    point.data = data;
    message.statistics.push_back(point);
  }
  return message;
}

}  // namespace

void MovingStatistics::add(double value)
{
  // A NaN sample is dropped without being counted, so it cannot poison the mean or the bounds.
  if (std::isnan(value)) {
    return;
  }
  ++count_;
  const double previous_mean = mean_;
  // Welford's running update keeps mean and spread without storing samples. For samples 2 then 4,
  // the mean goes 2 then 3, and the sum of squared differences goes 0 then (4-2)*(4-3) = 2.
  mean_ += (value - previous_mean) / static_cast<double>(count_);
  sum_of_squared_differences_ += (value - previous_mean) * (value - mean_);
  // The first sample sets both bounds, so whatever values they held before are never compared.
  minimum_ = count_ == 1 ? value : std::min(minimum_, value);
  maximum_ = count_ == 1 ? value : std::max(maximum_, value);
}

double MovingStatistics::average() const
{
  return count_ == 0 ? nan : mean_;
}

double MovingStatistics::minimum() const
{
  return count_ == 0 ? nan : minimum_;
}

double MovingStatistics::maximum() const
{
  return count_ == 0 ? nan : maximum_;
}

double MovingStatistics::standard_deviation() const
{
  // Divides by count rather than count minus one, so this is the population deviation. For samples
  // 2 and 4 it is sqrt(2/2) = 1.
  return count_ == 0 ? nan : std::sqrt(sum_of_squared_differences_ / static_cast<double>(count_));
}

int64_t system_now_ns()
{
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
           std::chrono::system_clock::now().time_since_epoch())
    .count();
}

TopicStatistics::TopicStatistics(
  std::string node_name, std::shared_ptr<rclcpp::PublisherBase> publisher)
: node_name_(std::move(node_name)),
  publisher_(std::move(publisher)),
  window_start_ns_(system_now_ns())
{
  if (!publisher_) {
    throw std::invalid_argument("topic statistics need a publisher");
  }
}

TopicStatistics::~TopicStatistics()
{
  if (timer_) {
    timer_->cancel();
  }
}

void TopicStatistics::on_message(int64_t header_stamp_ns, int64_t now_ns)
{
  std::lock_guard<std::mutex> lock(mutex_);
  // A zero stamp or zero receive time counts as unknown and gives no age sample. Dividing by 1e6
  // turns nanoseconds into milliseconds, e.g. 2500000 ns becomes 2.5 ms.
  if (header_stamp_ns != 0 && now_ns != 0) {
    age_.add(static_cast<double>(now_ns - header_stamp_ns) / 1e6);
  }
  // The first message only records its time, because a period needs two arrivals.
  if (last_message_ns_ != 0) {
    period_.add(static_cast<double>(now_ns - last_message_ns_) / 1e6);
  }
  last_message_ns_ = now_ns;
}

void TopicStatistics::publish_and_reset()
{
  // The stop time is taken once and becomes the next window's start, so windows meet with no gap
  // or overlap.
  const int64_t window_stop_ns = system_now_ns();
  statistics_msgs::msg::MetricsMessage age;
  statistics_msgs::msg::MetricsMessage period;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    age = metrics_message(node_name_, "message_age", age_, window_start_ns_, window_stop_ns);
    period =
      metrics_message(node_name_, "message_period", period_, window_start_ns_, window_stop_ns);
    age_.clear();
    period_.clear();
    window_start_ns_ = window_stop_ns;
  }
  // The cast assumes the publisher was made for MetricsMessage, as create_topic_statistics makes
  // it.
  auto * typed =
    static_cast<rclcpp::Publisher<statistics_msgs::msg::MetricsMessage> *>(publisher_.get());
  typed->publish(age);
  typed->publish(period);
}

void TopicStatistics::set_timer(std::shared_ptr<rclcpp::TimerBase> timer)
{
  timer_ = std::move(timer);
}

std::pair<MovingStatistics, MovingStatistics> TopicStatistics::current() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  // The caller gets copies, so it can read them without holding the lock.
  return {age_, period_};
}

}  // namespace detail

std::shared_ptr<detail::TopicStatistics> Node::create_topic_statistics(
  rclcpp::TopicStatisticsState state, const std::string & publish_topic,
  std::chrono::milliseconds publish_period, const rclcpp::QoS & qos,
  rclcpp::CallbackGroup::SharedPtr group)
{
  // NodeDefault defers to the node's options, while Enable turns statistics on regardless of them.
  const bool enabled =
    state == rclcpp::TopicStatisticsState::Enable ||
    (state == rclcpp::TopicStatisticsState::NodeDefault && node_options_.enable_topic_statistics());
  if (!enabled) {
    return nullptr;
  }
  // A zero or negative period is rejected before any publisher or timer is created.
  if (publish_period <= std::chrono::milliseconds(0)) {
    throw std::invalid_argument(
      "topic_stats_options.publish_period must be greater than 0, specified value of " +
      std::to_string(publish_period.count()) + " ms");
  }
  auto publisher = create_publisher<statistics_msgs::msg::MetricsMessage>(publish_topic, qos);
  auto statistics = std::make_shared<detail::TopicStatistics>(get_name(), publisher);
  // The timer holds only a weak pointer, so it never keeps the statistics alive. Once the last
  // owner releases them, a tick does nothing.
  std::weak_ptr<detail::TopicStatistics> weak = statistics;
  statistics->set_timer(create_wall_timer(
    publish_period,
    [weak]() {
      if (auto alive = weak.lock()) {
        alive->publish_and_reset();
      }
    },
    group));
  return statistics;
}

}  // namespace rclcpp
