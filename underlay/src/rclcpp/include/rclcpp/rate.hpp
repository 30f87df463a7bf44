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

#ifndef RCLCPP__RATE_HPP_
#define RCLCPP__RATE_HPP_

// Fixed-rate loops: sleep() waits for the end of the current period, so that the work of a
// loop plus its sleep take one period.

#include <chrono>
#include <memory>
#include <stdexcept>

#include "rclcpp/macros.hpp"
#include "rclcpp/utilities.hpp"
#include "rclcpp/visibility_control.hpp"

namespace rclcpp
{

/// A rate a loop keeps, whatever its clock.
class RateBase
{
public:
  RCLCPP_SMART_PTR_DEFINITIONS_NOT_COPYABLE(RateBase)

  virtual ~RateBase() = default;

  /// Sleeps until the end of the current period. \return false when it had already ended.
  virtual bool sleep() = 0;

  /// True when the rate follows a clock that never jumps.
  virtual bool is_steady() const = 0;

  /// Starts the current period now.
  virtual void reset() = 0;
};

/// A rate on the std::chrono clock Clock. Periods follow each other without drift: the start of
/// a period is the end of the one before, not the time sleep() was called. The sleeps end early
/// when the default context shuts down.
template <class Clock = std::chrono::high_resolution_clock>
class GenericRate : public RateBase
{
public:
  RCLCPP_SMART_PTR_DEFINITIONS(GenericRate)

  /// A rate of `rate` times per second. Throws std::invalid_argument unless the period it
  /// gives is positive.
  explicit GenericRate(double rate) : GenericRate(period_of_rate(rate)) {}

  /// A rate of one period per `period`. Throws std::invalid_argument unless it is positive.
  template <typename RepT, typename PeriodT>
  explicit GenericRate(std::chrono::duration<RepT, PeriodT> period)
  : period_(checked_period(std::chrono::duration_cast<std::chrono::nanoseconds>(period))),
    period_start_(now())
  {
  }

  /// Sleeps until the end of the current period, which becomes the start of the next one.
  /// When the period has already ended, returns false at once and the next period is shorter.
  /// If a whole further period was missed too, the loop does not try to catch up: as in ROS 2
  /// Humble, the schedule moves one period past now, and a sleep() before that lasts a whole
  /// period.
  bool sleep() override
  {
    const TimePoint current = now();
    TimePoint period_end = period_start_ + period_;
    if (current < period_start_) {
      // Before the period's start (the clock went back, or an overrun moved the schedule
      // past now): the period ends one period from now.
      period_end = current + period_;
    }
    if (current >= period_end) {
      period_start_ = current > period_end + period_ ? current + period_ : period_end;
      return false;
    }
    period_start_ = period_end;
    rclcpp::sleep_for(period_end - current);
    return true;
  }

  bool is_steady() const override { return Clock::is_steady; }

  void reset() override { period_start_ = now(); }

  std::chrono::nanoseconds period() const { return period_; }

private:
  RCLCPP_DISABLE_COPY(GenericRate)

  using TimePoint = std::chrono::time_point<Clock, std::chrono::nanoseconds>;

  static TimePoint now()
  {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(Clock::now());
  }

  static std::chrono::nanoseconds period_of_rate(double rate)
  {
    if (!(rate > 0.0)) {
      throw std::invalid_argument("rate must be greater than 0");
    }
    const std::chrono::duration<double> period(1.0 / rate);
    if (period >= std::chrono::nanoseconds::max()) {
      throw std::invalid_argument("rate is too low for a period in nanoseconds");
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(period);
  }

  static std::chrono::nanoseconds checked_period(std::chrono::nanoseconds period)
  {
    if (period <= std::chrono::nanoseconds::zero()) {
      throw std::invalid_argument("period must be greater than 0");
    }
    return period;
  }

  std::chrono::nanoseconds period_;
  TimePoint period_start_;
};

/// A rate on the system clock, as rclcpp::Rate is in ROS 2 Humble.
using Rate = GenericRate<std::chrono::system_clock>;
/// A rate on the steady clock, unaffected by changes of the system time.
using WallRate = GenericRate<std::chrono::steady_clock>;

}  // namespace rclcpp

#endif  // RCLCPP__RATE_HPP_
