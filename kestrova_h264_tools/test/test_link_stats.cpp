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

// The link benchmark's arithmetic on tables of samples: when latency counts as recovered after
// a rate step, what a phase's figures are, how long a resumed decoder takes to show a newer
// picture, and how bitrates and recoveries are written.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "link_stats.hpp"

namespace kestrova_h264_tools
{
namespace
{

constexpr int64_t kMs = 1000000;

// A frame sent at `sent_ms`, decoded `latency_ms` later (negative: never decoded).
FrameSample At(int64_t sent_ms, int64_t latency_ms, std::optional<double> psnr = std::nullopt)
{
  FrameSample frame;
  frame.stamp_ns = sent_ms * kMs;
  if (latency_ms >= 0) {
    frame.arrival_ns = (sent_ms + latency_ms) * kMs;
  }
  frame.psnr_db = psnr;
  return frame;
}

TEST(LatencyRecovery, FromTheStepToTheFirstGoodFrameAfterTheLastBadOne)
{
  struct Case
  {
    const char * what;
    std::vector<FrameSample> frames;
    std::optional<double> expected_ms;
  };
  const Case cases[] = {
    {"no frame at all", {}, std::nullopt},
    {"always under the threshold", {At(0, 20), At(33, 25), At(66, 99)}, 0.0},
    {"late frames, then settled",
     {At(0, 20), At(33, 300), At(66, 250), At(100, 40), At(133, 30)},
     140.0},
    {"a lost frame counts as late", {At(0, 20), At(33, -1), At(66, 30), At(100, 30)}, 96.0},
    {"exactly the threshold is late", {At(0, 100), At(33, 30)}, 63.0},
    {"good, late, good: the last late one counts",
     {At(0, 20), At(33, 500), At(66, 20), At(100, 150), At(133, 20)},
     153.0},
    {"still late at the end: never", {At(0, 20), At(33, 20), At(66, 400)}, std::nullopt},
    {"lost at the end: never", {At(0, 20), At(33, -1)}, std::nullopt},
  };
  for (const Case & c : cases) {
    SCOPED_TRACE(c.what);
    const auto recovery = LatencyRecovery(c.frames, 0, 100.0);
    ASSERT_EQ(recovery.has_value(), c.expected_ms.has_value());
    if (recovery) {
      EXPECT_NEAR(*recovery, *c.expected_ms, 1e-9);
    }
  }
  // Measured from the step, never below 0 (a good frame can arrive just before it).
  EXPECT_EQ(LatencyRecovery({At(0, 200), At(10, 5)}, 500 * kMs, 100.0), 0.0);
  EXPECT_EQ(LatencyRecovery({At(0, 200), At(10, 5)}, -100 * kMs, 100.0), 115.0);
}

TEST(Summarise, CountsMeasuresAndRatesTheFramesOfItsInterval)
{
  // 1 s interval from 1000 ms; the frames at 900 and 2000 ms fall outside it.
  std::vector<FrameSample> frames = {At(900, 10, 40.0), At(2000, 10, 40.0)};
  for (int i = 0; i < 20; ++i) {
    // Latencies 10, 20, ..., 200 ms, in shuffled stamp order; PSNR 30 + i / 2.
    const int64_t sent = 1000 + ((i * 7) % 20) * 50;
    frames.push_back(At(sent, 10 * (i + 1), 30.0 + i / 2.0));
  }
  frames.push_back(At(1990, -1));           // lost
  frames.push_back(At(1995, 5, INFINITY));  // identical picture
  const std::vector<TimedValue> encoded = {
    {999 * kMs, 1e6}, {1000 * kMs, 100000}, {1500 * kMs, 150000}, {2000 * kMs, 1e6}};
  const std::vector<TimedValue> targets = {
    {500 * kMs, 9000}, {1100 * kMs, 3000}, {1600 * kMs, 2000}};
  const IntervalStats s = Summarise(frames, encoded, targets, 1000 * kMs, 2000 * kMs, 100.0);
  EXPECT_EQ(s.sent, 22u);
  EXPECT_EQ(s.decoded, 21u);
  // Nearest rank over 5, 10, 20, ..., 200 ms (21 values).
  EXPECT_EQ(s.latency_p50_ms, 100.0);
  EXPECT_EQ(s.latency_p99_ms, 200.0);
  // (sum of 30 + i / 2 for i < 20, plus 100 for the identical picture) / 21.
  EXPECT_NEAR(*s.psnr_mean_db, (20 * 30.0 + 95.0 + 100.0) / 21.0, 1e-9);
  EXPECT_EQ(s.psnr_p5_db, 30.5);
  EXPECT_NEAR(s.bitrate_kbit, 2000.0, 1e-9);  // 250000 bytes in 1 s
  EXPECT_EQ(s.target_mean_kbit, 2500.0);
  EXPECT_EQ(s.target_last_kbit, 2000.0);
  // Recovery looks at the frames sent up to 100 ms before the end (1000 to 1850 ms), the last of
  // which (1850 ms, 120 ms late) is still bad.
  EXPECT_FALSE(s.recovery_ms);
  // Late frames in the last 100 ms belong to the next interval's step; a bad one before counts.
  EXPECT_EQ(
    Summarise({At(0, 20), At(500, 20), At(950, 400)}, {}, {}, 0, 1000 * kMs, 100.0).recovery_ms,
    0.0);
  EXPECT_EQ(
    Summarise({At(0, 20), At(850, 400), At(880, 30)}, {}, {}, 0, 1000 * kMs, 100.0).recovery_ms,
    910.0);

  const IntervalStats empty = Summarise({}, {}, {}, 0, 1000 * kMs, 100.0);
  EXPECT_EQ(empty.sent, 0u);
  EXPECT_FALSE(empty.latency_p50_ms);
  EXPECT_FALSE(empty.psnr_mean_db);
  EXPECT_FALSE(empty.target_mean_kbit);
  EXPECT_FALSE(empty.recovery_ms);
  EXPECT_EQ(empty.bitrate_kbit, 0.0);
}

TEST(ResumeDelay, FirstFrameNewerThanAnyBeforeThePause)
{
  // Paused at 1000 ms, resumed at 1500 ms.
  struct Case
  {
    const char * what;
    std::vector<DecodedFrame> decoded;
    std::optional<double> expected_ms;
  };
  const Case cases[] = {
    {"the stream goes on", {{10, 0, 900 * kMs}, {11, 0, 990 * kMs}, {26, 0, 1540 * kMs}}, 40.0},
    {"frames from before the pause, drained after it, do not count",
     {{10, 0, 900 * kMs},
      {11, 0, 990 * kMs},
      {9, 0, 1510 * kMs},
      {11, 0, 1520 * kMs},
      {40, 0, 1980 * kMs}},
     480.0},
    {"what arrived while paused does not count",
     {{10, 0, 900 * kMs}, {12, 0, 1200 * kMs}, {13, 0, 1600 * kMs}},
     100.0},
    {"nothing newer: never", {{10, 0, 900 * kMs}, {10, 0, 1600 * kMs}}, std::nullopt},
    {"nothing before the pause: never", {{10, 0, 1600 * kMs}}, std::nullopt},
  };
  for (const Case & c : cases) {
    SCOPED_TRACE(c.what);
    const auto delay = ResumeDelay(c.decoded, 1000 * kMs, 1500 * kMs);
    ASSERT_EQ(delay.has_value(), c.expected_ms.has_value());
    if (delay) {
      EXPECT_NEAR(*delay, *c.expected_ms, 1e-9);
    }
  }
}

TEST(FreshAgain, FirstArrivalAfterTheResumptionWithLatencyUnderTheThreshold)
{
  // Resumed at 1500 ms: the queued frames come out 500 ms late, then current ones.
  const std::vector<DecodedFrame> decoded = {
    {10, 980 * kMs, 990 * kMs},
    {11, 1000 * kMs, 1510 * kMs},
    {12, 1033 * kMs, 1530 * kMs},
    {30, 1560 * kMs, 1575 * kMs},
  };
  EXPECT_EQ(FreshAgain(decoded, 1500 * kMs, 100.0), 75.0);
  EXPECT_EQ(FreshAgain(decoded, 1500 * kMs, 10.0), std::nullopt);
  EXPECT_EQ(FreshAgain(decoded, 1600 * kMs, 100.0), std::nullopt);
}

TEST(LinkFormats, BitrateOfTheLinkAndRecovery)
{
  EXPECT_EQ(FormatBitrateOfLink(1620.0, 2000.0), "1.62 of 2.00 Mbit/s (81 %)");
  EXPECT_EQ(FormatBitrateOfLink(4100.0, 20000.0), "4.10 of 20.00 Mbit/s (20 %)");
  EXPECT_EQ(FormatBitrateOfLink(0.0, 0.0), "0.00 of 0.00 Mbit/s (0 %)");
  EXPECT_EQ(FormatRecovery(std::nullopt), "never");
  EXPECT_EQ(FormatRecovery(340.4), "340 ms");
  EXPECT_EQ(FormatRecovery(0.0), "0 ms");
}

}  // namespace
}  // namespace kestrova_h264_tools
