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

// The encoder's congestion control on scripted reports: a bottleneck whose rate steps down and
// up (a fluid model of a queue in front of a link), single signals from a table, several
// decoders, hostile reports, and the keyframe rate limit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "kestrova_h264/rate_controller.hpp"

namespace kestrova_h264
{
namespace
{

constexpr std::int64_t kMs = 1'000'000;

LinkReport Report(double rate_bps, double queuing_ms, double gradient, std::uint32_t missing = 0)
{
  LinkReport report;
  report.interval = 0.1;
  report.interval_frames = 3;
  report.interval_missing = missing;
  report.interval_bytes = static_cast<std::uint64_t>(rate_bps * 0.1 / 8.0);
  report.queuing_delay = queuing_ms;
  report.delay_gradient = gradient;
  return report;
}

// A sender at min(target, what the content needs) into a queue drained at the link's rate;
// the queue drops what would wait longer than 400 ms (as tc tbf does). Reports every 100 ms.
struct Bottleneck
{
  double content_bps = 4e6;
  double queue_bits = 0.0;
  double delivered_bits = 0.0;
  double dropped_bits = 0.0;
  double last_queue_ms = 0.0;

  LinkReport Step(double target_bps, double link_bps)
  {
    const double send = std::min(target_bps, content_bps);
    delivered_bits = 0.0;
    dropped_bits = 0.0;
    for (int ms = 0; ms < 100; ++ms) {
      queue_bits += send / 1000.0;
      const double out = std::min(queue_bits, link_bps / 1000.0);
      queue_bits -= out;
      delivered_bits += out;
      const double limit = 0.4 * link_bps;
      if (queue_bits > limit) {
        dropped_bits += queue_bits - limit;
        queue_bits = limit;
      }
    }
    const double queue_ms = 1000.0 * queue_bits / link_bps;
    LinkReport report = Report(delivered_bits * 10.0, queue_ms, (queue_ms - last_queue_ms) * 10.0);
    const double frame_bits = send / 30.0;
    report.interval_missing =
      frame_bits > 0.0 ? static_cast<std::uint32_t>(dropped_bits / frame_bits) : 0;
    last_queue_ms = queue_ms;
    return report;
  }
};

TEST(LinkController, FollowsALinkThatStepsDownAndUp)
{
  RateLimits limits;
  limits.min_bps = 300e3;
  limits.max_bps = 8e6;
  limits.start_bps = 4e6;
  LinkController controller(limits);
  Bottleneck link;
  const double schedule[] = {20e6, 2e6, 20e6};
  std::int64_t now = 0;
  double target = controller.estimate();
  for (int phase = 0; phase < 3; ++phase) {
    double worst_late_ms = 0.0;
    double worst_ms = 0.0;
    double delivered = 0.0;
    for (int tick = 0; tick < 100; ++tick) {
      now += 100 * kMs;
      const LinkReport report = link.Step(target, schedule[phase]);
      ASSERT_TRUE(controller.Update(report, now));
      target = controller.estimate();
      worst_ms = std::max(worst_ms, report.queuing_delay);
      if (tick >= 20) {
        worst_late_ms = std::max(worst_late_ms, report.queuing_delay);
        delivered += link.delivered_bits;
      }
    }
    const double used = delivered / 8.0 / schedule[phase];
    std::printf(
      "phase %d at %.0f Mbit/s: worst queue %.0f ms, after 2 s %.0f ms, link used %.0f %% "
      "after 2 s, target at the end %.2f Mbit/s\n",
      phase, schedule[phase] / 1e6, worst_ms, worst_late_ms, 100.0 * used, target / 1e6);
    EXPECT_LT(worst_late_ms, 100.0) << "phase " << phase;
    EXPECT_LT(worst_ms, 300.0) << "phase " << phase;
    EXPECT_GE(target, limits.min_bps);
    EXPECT_LE(target, limits.max_bps);
    if (phase == 1) {
      EXPECT_GE(used, 0.70);
    } else {
      // Never below what the content needs once the link is wide again.
      EXPECT_GE(used * schedule[phase], phase == 0 ? 0.95 * link.content_bps : 0.6 * 4e6);
    }
  }
}

struct SignalCase
{
  const char * name;
  std::vector<LinkReport> before;  // reports 100 ms apart, at a steady 3 Mbit/s
  LinkReport report;
  double lo;  // the estimate after `report`, as a fraction of the one before it
  double hi;
};

class LinkSignals : public ::testing::TestWithParam<SignalCase>
{
};

TEST_P(LinkSignals, MoveTheEstimate)
{
  const SignalCase & c = GetParam();
  RateLimits limits;
  limits.start_bps = 3e6;
  LinkController controller(limits);
  std::int64_t now = 0;
  for (const LinkReport & report : c.before) {
    now += 100 * kMs;
    ASSERT_TRUE(controller.Update(report, now));
  }
  const double before = controller.estimate();
  now += 100 * kMs;
  ASSERT_TRUE(controller.Update(c.report, now));
  EXPECT_GE(controller.estimate(), c.lo * before);
  EXPECT_LE(controller.estimate(), c.hi * before);
}

INSTANTIATE_TEST_SUITE_P(
  Table, LinkSignals,
  ::testing::Values(
    SignalCase{"free link grows", {Report(3e6, 0, 0)}, Report(3e6, 0, 0), 1.001, 1.03},
    // One report of a long delay that the next report sees shrink: a large frame, not a queue.
    SignalCase{"keyframe spike holds", {Report(3e6, 0, 0)}, Report(3e6, 120, 1200), 0.999, 1.0},
    SignalCase{
      "growing queue cuts below the arrival rate",
      {Report(3e6, 0, 0), Report(2e6, 60, 600)},
      Report(2e6, 120, 600),
      0.0,
      0.6},
    SignalCase{
      "draining queue holds",
      {Report(3e6, 0, 0), Report(2e6, 200, 600)},
      Report(2e6, 150, -500),
      0.999,
      1.001},
    SignalCase{
      "standing queue cuts",
      {Report(3e6, 0, 0), Report(3e6, 200, 0)},
      Report(3e6, 200, 0),
      0.0,
      0.9},
    SignalCase{
      "heavy loss cuts in proportion", {Report(3e6, 0, 0)}, Report(3e6, 0, 0, 1), 0.85, 0.9},
    SignalCase{
      "light loss holds",
      {Report(3e6, 0, 0)},
      [] {
        LinkReport r = Report(3e6, 0, 0, 1);
        r.interval_frames = 30;
        return r;
      }(),
      0.999,
      1.001}),
  [](const auto & info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
  });

TEST(LinkController, GrowsNoFurtherThanHalfAgainWhatArrives)
{
  RateLimits limits;
  limits.start_bps = 1e6;
  LinkController controller(limits);
  // The encoder's content needs only 400 kbit/s: the estimate stops at 1.5 x 400 k + 100 k.
  for (int i = 1; i <= 300; ++i) {
    controller.Update(Report(400e3, 0, 0), i * 100 * kMs);
  }
  EXPECT_NEAR(controller.estimate(), 1e6, 1.0);
  LinkController low(RateLimits{300e3, 20e6, 300e3});
  for (int i = 1; i <= 300; ++i) {
    low.Update(Report(300e3, 0, 0), i * 100 * kMs);
  }
  EXPECT_NEAR(low.estimate(), 1.5 * 300e3 + 100e3, 1.0);
}

TEST(BitrateAdapter, FollowsTheSlowestDecoderUntilItGoesSilent)
{
  RateLimits limits;
  limits.start_bps = 4e6;
  BitrateAdapter adapter(limits);
  std::int64_t now = 0;
  // "slow" sees a growing queue at 1 Mbit/s, "fast" a free link.
  for (int i = 0; i < 10; ++i) {
    now += 100 * kMs;
    adapter.OnReport("fast", Report(4e6, 0, 0), now);
    adapter.OnReport("slow", Report(1e6, 100.0 + 60 * i, 600), now);
  }
  EXPECT_EQ(adapter.Decoders(now), 2u);
  const double slow_target = adapter.Target(now);
  EXPECT_LT(slow_target, 1e6);
  // "slow" stops reporting: it counts for 2 s, then the target follows "fast" alone.
  for (int i = 0; i < 19; ++i) {
    now += 100 * kMs;
    adapter.OnReport("fast", Report(adapter.Target(now), 0, 0), now);
  }
  EXPECT_EQ(adapter.Decoders(now), 2u);
  EXPECT_NEAR(adapter.Target(now), slow_target, 1.0);
  for (int i = 0; i < 30; ++i) {
    now += 100 * kMs;
    adapter.OnReport("fast", Report(adapter.Target(now), 0, 0), now);
  }
  EXPECT_EQ(adapter.Decoders(now), 1u);
  EXPECT_GT(adapter.Target(now), 1.2 * slow_target);
  // With nobody left, the target holds where it was.
  const double held = adapter.Target(now);
  now += 10'000 * kMs;
  EXPECT_EQ(adapter.Decoders(now), 0u);
  EXPECT_EQ(adapter.Target(now), held);
  EXPECT_EQ(adapter.LinkEstimate(now), 0.0);
}

TEST(BitrateAdapter, AJoiningDecoderStartsFromTheCurrentTarget)
{
  RateLimits limits;
  limits.start_bps = 4e6;
  BitrateAdapter adapter(limits);
  std::int64_t now = 0;
  for (int i = 0; i < 5; ++i) {
    now += 100 * kMs;
    adapter.OnReport("first", Report(1e6, 100.0 + 60 * i, 600), now);
  }
  const double target = adapter.Target(now);
  now += 100 * kMs;
  adapter.OnReport("second", Report(target, 0, 0), now);
  EXPECT_LE(adapter.Target(now), target * 1.01);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct BadCase
{
  const char * name;
  LinkReport report;
};

LinkReport With(double interval, double queuing, double gradient, std::uint64_t bytes = 10000)
{
  LinkReport report = Report(1e6, 0, 0);
  report.interval = interval;
  report.queuing_delay = queuing;
  report.delay_gradient = gradient;
  report.interval_bytes = bytes;
  return report;
}

class BadReports : public ::testing::TestWithParam<BadCase>
{
};

TEST_P(BadReports, AreRefusedAndChangeNothing)
{
  RateLimits limits{300e3, 8e6, 2e6};
  BitrateAdapter adapter(limits);
  adapter.OnReport("good", Report(2e6, 0, 0), 100 * kMs);
  const double before = adapter.Target(100 * kMs);
  EXPECT_FALSE(adapter.OnReport("good", GetParam().report, 200 * kMs));
  EXPECT_FALSE(adapter.OnReport("forged", GetParam().report, 200 * kMs));
  EXPECT_EQ(adapter.Target(200 * kMs), before);
  EXPECT_EQ(adapter.refused(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
  Table, BadReports,
  ::testing::Values(
    BadCase{"nan_interval", With(kNaN, 0, 0)}, BadCase{"zero_interval", With(0, 0, 0)},
    BadCase{"negative_interval", With(-0.1, 0, 0)}, BadCase{"infinite_interval", With(kInf, 0, 0)},
    BadCase{"nan_queue", With(0.1, kNaN, 0)}, BadCase{"negative_queue", With(0.1, -5, 0)},
    BadCase{"infinite_queue", With(0.1, kInf, 0)}, BadCase{"nan_gradient", With(0.1, 0, kNaN)},
    BadCase{"huge_gradient", With(0.1, 0, -1e300)},
    BadCase{"bytes_beyond_any_link", With(0.1, 0, 0, std::numeric_limits<std::uint64_t>::max())},
    BadCase{
      "frames_beyond_any_camera",
      [] {
        LinkReport r = Report(1e6, 0, 0);
        r.interval_missing = 4'000'000'000u;
        return r;
      }()}),
  [](const auto & info) { return std::string(info.param.name); });

TEST(BitrateAdapter, StaysWithinItsLimitsWhateverTheReports)
{
  RateLimits limits{500e3, 3e6, 1e6};
  BitrateAdapter adapter(limits);
  std::int64_t now = 0;
  // A flood: 10 000 reports within one millisecond claiming a free link at 100 Gbit/s, then as
  // many claiming a queue of ten minutes, from ever new names.
  for (int i = 0; i < 10000; ++i) {
    adapter.OnReport("flood", With(1e-6, 0, 0, 12'000), now + i * 100);
  }
  EXPECT_LE(adapter.Target(now + kMs), 1e6 * 1.01) << "time, not reports, makes the rate grow";
  for (int i = 0; i < 10000; ++i) {
    now += 100 * kMs;
    adapter.OnReport("decoder " + std::to_string(i), Report(1e11, i % 2 ? 600'000 : 0, 1e6), now);
    const double target = adapter.Target(now);
    ASSERT_GE(target, limits.min_bps);
    ASSERT_LE(target, limits.max_bps);
  }
  EXPECT_LE(adapter.Decoders(now), 64u);
}

TEST(KeyFrameRequests, OnePerIntervalAndNoneForAKeyframeInFlight)
{
  KeyFrameRequests requests(200 * kMs);
  // A request, served by the next frame.
  requests.Request(1000 * kMs);
  EXPECT_TRUE(requests.Due(0));
  requests.KeyFrameSent(1033 * kMs);
  // A decoder that has not yet received that keyframe asks again: it is on its way.
  requests.Request(1000 * kMs);
  EXPECT_FALSE(requests.Due(33 * kMs));
  // A loss after the keyframe: served, but not before 200 ms after the last forced one.
  requests.Request(1100 * kMs);
  EXPECT_FALSE(requests.Due(100 * kMs));
  EXPECT_FALSE(requests.Due(199 * kMs));
  EXPECT_TRUE(requests.Due(200 * kMs));
  EXPECT_FALSE(requests.Due(233 * kMs));
  EXPECT_EQ(requests.forced(), 2u);
  EXPECT_EQ(requests.merged(), 1u);
}

TEST(KeyFrameRequests, AFloodGivesAtMostFivePerSecond)
{
  KeyFrameRequests requests(200 * kMs);
  int keyframes = 0;
  // A request every millisecond with ever newer stamps; a frame every 33 ms.
  for (std::int64_t ms = 0; ms < 10'000; ++ms) {
    requests.Request((ms + 1) * 1000 * kMs);
    if (ms % 33 == 0 && requests.Due(ms * kMs)) {
      ++keyframes;
      requests.KeyFrameSent(ms * kMs);
    }
  }
  std::printf("a request every millisecond for 10 s: %d keyframes\n", keyframes);
  EXPECT_LE(keyframes, 51);
  EXPECT_GE(keyframes, 40);
}

}  // namespace
}  // namespace kestrova_h264
