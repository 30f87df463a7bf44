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

// Receiver statistics from tables of arrivals: totals and intervals, queuing delay over the
// base delay whatever the clocks' offset, the delay gradient, and stamps that jump.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "kestrova_h264/receiver_stats.hpp"

namespace kestrova_h264
{
namespace
{

constexpr std::int64_t kMs = 1'000'000;
// The receiver's clock runs this far ahead of the sender's: it must cancel out everywhere.
constexpr std::int64_t kClockOffset = 1'700'000'000'000'000'000;

struct Arrival
{
  std::int64_t arrival_ms;
  std::int64_t delay_ms;  // one-way delay on the way, without the clocks' offset
  std::size_t bytes;
  std::uint32_t missing;
};

struct StatsCase
{
  const char * name;
  std::vector<Arrival> before;  // reported in an earlier interval, at the first one's end
  std::vector<Arrival> arrivals;
  std::int64_t report_ms;
  std::uint32_t frames;
  std::uint32_t missing;
  double rate_bps;
  double queuing_ms;
  double gradient_lo;
  double gradient_hi;
};

class ReceiverStatsTable : public ::testing::TestWithParam<StatsCase>
{
};

TEST_P(ReceiverStatsTable, ReportsTheInterval)
{
  const StatsCase & c = GetParam();
  ReceiverStats stats(kClockOffset);
  auto record = [&](const Arrival & a) {
    const std::int64_t arrival = kClockOffset + a.arrival_ms * kMs;
    stats.Record(arrival, arrival - kClockOffset - a.delay_ms * kMs, a.bytes, a.missing);
  };
  for (const Arrival & a : c.before) {
    record(a);
  }
  std::int64_t start_ms = 0;
  if (!c.before.empty()) {
    start_ms = c.before.back().arrival_ms;
    stats.Report(kClockOffset + start_ms * kMs);
  }
  for (const Arrival & a : c.arrivals) {
    record(a);
  }
  const ReceiverReport report = stats.Report(kClockOffset + c.report_ms * kMs);
  EXPECT_EQ(report.interval_frames, c.frames);
  EXPECT_EQ(report.interval_missing, c.missing);
  EXPECT_NEAR(report.interval, (c.report_ms - start_ms) / 1000.0, 1e-9);
  EXPECT_NEAR(report.receive_rate, c.rate_bps, c.rate_bps * 1e-6 + 1e-6);
  EXPECT_NEAR(report.queuing_delay, c.queuing_ms, 1e-3);
  EXPECT_GE(report.delay_gradient, c.gradient_lo);
  EXPECT_LE(report.delay_gradient, c.gradient_hi);
  EXPECT_EQ(report.frames_received, c.before.size() + c.arrivals.size());
}

INSTANTIATE_TEST_SUITE_P(
  Arrivals, ReceiverStatsTable,
  ::testing::Values(
    StatsCase{
      "steady",
      {},
      {{0, 30, 1000, 0}, {33, 30, 1000, 0}, {66, 30, 1000, 0}},
      100,
      3,
      0,
      240e3,
      0.0,
      -1e-6,
      1e-6},
    // 50 ms more delay per frame: a queue that grows by 1.5 s every second.
    StatsCase{
      "growing queue",
      {},
      {{0, 30, 5000, 0}, {33, 80, 5000, 0}, {66, 130, 5000, 0}},
      100,
      3,
      0,
      1.2e6,
      100.0,
      1500.0,
      1530.0},
    StatsCase{
      "draining queue",
      {{0, 30, 1000, 0}, {20, 330, 1000, 0}},
      {{53, 230, 1000, 0}, {86, 130, 1000, 0}},
      100,
      2,
      0,
      2000 * 8 / 0.08,
      100.0,
      -3100.0,
      -2900.0},
    StatsCase{
      "missing frames",
      {},
      {{0, 30, 1000, 2}, {33, 30, 1000, 0}, {66, 30, 1000, 1}},
      100,
      3,
      3,
      240e3,
      0.0,
      -1e-6,
      1e-6},
    // One message in the interval: the slope runs from the last one of the interval before.
    StatsCase{
      "one message",
      {{0, 20, 100, 0}},
      {{100, 70, 100, 0}},
      200,
      1,
      0,
      100 * 8 / 0.2,
      50.0,
      499.0,
      501.0},
    StatsCase{"nothing arrived", {{0, 20, 100, 0}}, {}, 100, 0, 0, 0.0, 0.0, 0.0, 0.0},
    // The sender's stamps jump back a minute (a replayed recording): not a minute of queue.
    StatsCase{
      "stamps jump back",
      {{0, 20, 100, 0}},
      {{33, 60'020, 100, 0}},
      100,
      1,
      0,
      100 * 8 / 0.1,
      0.0,
      -1e9,
      1e9}),
  [](const auto & info) {
    std::string name = info.param.name;
    for (char & c : name) {
      c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
  });

TEST(ReceiverStats, BaseDelayIsTheLowestOfTheWindow)
{
  // Delays of 30 ms for a second, then a standing queue of 80 ms more: the base stays 30 ms
  // while the window holds it, so the queue shows for the window's length, then becomes base.
  ReceiverStats stats(0, 2000 * kMs);
  std::int64_t t = 0;
  for (; t < 1000; t += 33) {
    stats.Record(t * kMs, (t - 30) * kMs, 100, 0);
  }
  for (; t < 2500; t += 33) {
    stats.Record(t * kMs, (t - 110) * kMs, 100, 0);
  }
  EXPECT_NEAR(stats.Report(t * kMs).queuing_delay, 80.0, 1e-9);
  for (; t < 3200; t += 33) {
    stats.Record(t * kMs, (t - 110) * kMs, 100, 0);
  }
  EXPECT_NEAR(stats.Report(t * kMs).queuing_delay, 0.0, 1e-9);
}

TEST(ReceiverStats, TotalsAddUpOverIntervals)
{
  ReceiverStats stats(0);
  stats.Record(10 * kMs, 0, 1000, 1);
  stats.Report(100 * kMs);
  stats.Record(110 * kMs, 100 * kMs, 500, 2);
  stats.Record(140 * kMs, 130 * kMs, 250, 0);
  const ReceiverReport report = stats.Report(200 * kMs);
  EXPECT_EQ(report.frames_received, 3u);
  EXPECT_EQ(report.frames_missing, 3u);
  EXPECT_EQ(report.bytes_received, 1750u);
  EXPECT_EQ(report.interval_bytes, 750u);
  EXPECT_EQ(report.newest_stamp_ns, 130 * kMs);
}

}  // namespace
}  // namespace kestrova_h264
