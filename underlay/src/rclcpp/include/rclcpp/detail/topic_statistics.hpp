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

#ifndef RCLCPP__DETAIL__TOPIC_STATISTICS_HPP_
#define RCLCPP__DETAIL__TOPIC_STATISTICS_HPP_

// Topic statistics of one subscription, as Humble computes them: the age of each message (now
// minus its header stamp, for messages with a std_msgs/Header) and the period between messages,
// in milliseconds, published each period as statistics_msgs/MetricsMessage (average, maximum,
// minimum, sample count and population standard deviation; NaN without samples).

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "rclcpp/visibility_control.hpp"

namespace rclcpp
{

class PublisherBase;
class TimerBase;

namespace detail
{

/// Running statistics of one metric over a window (Welford's method).
class MovingStatistics
{
public:
  RCLCPP_PUBLIC
  void add(double value);
  RCLCPP_PUBLIC
  void clear() { *this = MovingStatistics(); }

  uint64_t count() const { return count_; }
  /// NaN without samples, as every statistic but the count.
  RCLCPP_PUBLIC
  double average() const;
  RCLCPP_PUBLIC
  double minimum() const;
  RCLCPP_PUBLIC
  double maximum() const;
  /// Population standard deviation.
  RCLCPP_PUBLIC
  double standard_deviation() const;

private:
  uint64_t count_ = 0;
  double mean_ = 0.0;
  double sum_of_squared_differences_ = 0.0;
  double minimum_ = 0.0;
  double maximum_ = 0.0;
};

/// The statistics of one subscription and the publisher and timer that report them.
class TopicStatistics
{
public:
  /// \param node_name measurement_source_name of the messages
  /// \param publisher a Publisher<statistics_msgs::msg::MetricsMessage>
  RCLCPP_PUBLIC
  TopicStatistics(std::string node_name, std::shared_ptr<rclcpp::PublisherBase> publisher);

  RCLCPP_PUBLIC
  ~TopicStatistics();

  /// Records a received message; `header_stamp_ns` is 0 for messages without a header stamp.
  RCLCPP_PUBLIC
  void on_message(int64_t header_stamp_ns, int64_t now_ns);

  /// Publishes the window's message age and period and starts a new window.
  RCLCPP_PUBLIC
  void publish_and_reset();

  /// The timer that calls publish_and_reset(); canceled when the statistics go.
  RCLCPP_PUBLIC
  void set_timer(std::shared_ptr<rclcpp::TimerBase> timer);

  /// The age and period statistics of the current window (for tests).
  RCLCPP_PUBLIC
  std::pair<MovingStatistics, MovingStatistics> current() const;

private:
  std::string node_name_;
  std::shared_ptr<rclcpp::PublisherBase> publisher_;
  std::shared_ptr<rclcpp::TimerBase> timer_;
  mutable std::mutex mutex_;
  MovingStatistics age_;
  MovingStatistics period_;
  int64_t last_message_ns_ = 0;
  int64_t window_start_ns_;
};

/// True for messages with `header.stamp` (std_msgs/Header).
template <typename T, typename = void>
struct has_header_stamp : std::false_type
{
};

template <typename T>
struct has_header_stamp<
  T, std::void_t<
       decltype(std::declval<const T &>().header.stamp.sec),
       decltype(std::declval<const T &>().header.stamp.nanosec)>> : std::true_type
{
};

/// The header stamp of a message in nanoseconds, 0 when it has none.
template <typename T>
int64_t header_stamp_ns(const T & message)
{
  if constexpr (has_header_stamp<T>::value) {
    return static_cast<int64_t>(message.header.stamp.sec) * 1000000000LL +
           static_cast<int64_t>(message.header.stamp.nanosec);
  } else {
    (void)message;
    return 0;
  }
}

/// Now on the system clock, in nanoseconds since the epoch.
RCLCPP_PUBLIC
int64_t system_now_ns();

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP__DETAIL__TOPIC_STATISTICS_HPP_
