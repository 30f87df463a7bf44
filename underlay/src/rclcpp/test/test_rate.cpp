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

// rclcpp::Rate and rclcpp::WallRate: the period a loop keeps, what sleep() reports after an
// overrun, and the schedule that follows it.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "rclcpp/rate.hpp"
#include "rclcpp/rclcpp.hpp"

namespace
{

using namespace std::chrono_literals;
using Seconds = std::chrono::duration<double>;

Seconds since(std::chrono::steady_clock::time_point start)
{
  return std::chrono::steady_clock::now() - start;
}

TEST(RateLoop, keeps_its_period)
{
  struct Case
  {
    std::string name;
    std::function<std::unique_ptr<rclcpp::RateBase>()> make;
    bool steady;
  };
  const std::vector<Case> cases = {
    {"WallRate from Hz", [] { return std::make_unique<rclcpp::WallRate>(50.0); }, true},
    {"WallRate from a duration", [] { return std::make_unique<rclcpp::WallRate>(20ms); }, true},
    {"Rate from Hz", [] { return std::make_unique<rclcpp::Rate>(50.0); }, false},
    {"Rate from a duration", [] { return std::make_unique<rclcpp::Rate>(20ms); }, false},
  };
  for (const auto & c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    auto rate = c.make();
    EXPECT_EQ(c.steady, rate->is_steady());
    int on_time = 0;
    for (int i = 0; i < 20; ++i) {
      on_time += rate->sleep() ? 1 : 0;
    }
    // 20 periods of 20 ms; sleeps never end early, and the loop does no work, so nearly every
    // sleep() is on time even on a loaded machine.
    const double elapsed = since(start).count();
    EXPECT_GE(elapsed, 0.39);
    EXPECT_LE(elapsed, 0.8);
    EXPECT_GE(on_time, 15);
  }
}

TEST(RateLoop, period_from_hz_and_from_durations)
{
  EXPECT_EQ(std::chrono::nanoseconds(20ms), rclcpp::WallRate(50.0).period());
  EXPECT_EQ(std::chrono::nanoseconds(100ms), rclcpp::Rate(10).period());
  EXPECT_EQ(std::chrono::nanoseconds(1500us), rclcpp::WallRate(1500us).period());
  EXPECT_EQ(std::chrono::nanoseconds(250ms), rclcpp::WallRate(Seconds(0.25)).period());
}

TEST(RateLoop, rejects_periods_that_are_not_positive)
{
  const std::vector<std::function<void()>> makers = {
    [] { rclcpp::WallRate(0.0); },
    [] { rclcpp::WallRate(-5.0); },
    [] { rclcpp::Rate(std::numeric_limits<double>::quiet_NaN()); },
    [] { rclcpp::Rate(std::numeric_limits<double>::infinity()); },
    [] { rclcpp::WallRate(0ms); },
    [] { rclcpp::Rate(-10ms); },
  };
  for (size_t i = 0; i < makers.size(); ++i) {
    EXPECT_THROW(makers[i](), std::invalid_argument) << "case " << i;
  }
}

// After an overrun sleep() returns false at once. A loop late by less than a period keeps its
// schedule (the next period is shorter); one that missed a whole further period does not run a
// burst of short periods: as in Humble, the next sleep() lasts a whole period.
TEST(RateLoop, overrun_returns_false_then_the_schedule_goes_on)
{
  struct Case
  {
    std::string name;
    double work_periods;
    // Bounds of the end of the sleep after the overrun, in periods from the start.
    double next_end_min;
    double next_end_max;
  };
  const std::vector<Case> cases = {
    {"late by half a period", 1.5, 2.0, 2.5},
    {"late by a period and a half", 2.5, 3.5, 4.2},
  };
  const auto period = 200ms;
  const double period_s = Seconds(period).count();
  for (const auto & c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    rclcpp::WallRate rate(period);
    std::this_thread::sleep_for(Seconds(c.work_periods * period_s));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(rate.sleep());
    EXPECT_LT(since(before).count(), 0.5 * period_s) << "an overrun sleep() must not sleep";
    EXPECT_TRUE(rate.sleep());
    const double next_end = since(start).count() / period_s;
    EXPECT_GE(next_end, c.next_end_min);
    EXPECT_LE(next_end, c.next_end_max);
  }
}

TEST(RateLoop, reset_starts_a_full_period)
{
  const auto period = 100ms;
  rclcpp::WallRate rate(period);
  std::this_thread::sleep_for(period * 3);
  rate.reset();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(rate.sleep());
  EXPECT_GE(since(start), period);
}

}  // namespace
