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

// The monitor's frame accounting with chosen stamps and arrival times, no ROS: decoded, lost
// and in flight always add up to the frames in; late images, images without a camera frame,
// repeated stamps and the window by clock and by stamp.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "frame_ledger.hpp"

namespace kestrova_h264_tools
{
namespace
{

constexpr int64_t kMs = 1000000;

// "in 5 decoded 3 late 0 lost 0 at start-up 0 in flight 2 unmatched 0 start-up 5 ms"; the
// last part is "start-up -" before the first matched decoded image.
std::string Text(const FrameLedger & ledger)
{
  const LedgerCounts c = ledger.counts();
  std::ostringstream text;
  text << "in " << c.in << " decoded " << c.decoded << " late " << c.late << " lost " << c.lost
       << " at start-up " << c.lost_at_startup << " in flight " << c.in_flight << " unmatched "
       << c.unmatched << " start-up ";
  if (const auto startup = ledger.startup_ns()) {
    text << *startup / kMs << " ms";
  } else {
    text << "-";
  }
  return text.str();
}

struct LedgerCase
{
  const char * name;
  int64_t window_ms;
  size_t lost_stamps_kept;
  // cS@T: camera frame stamped S ms arrives at T ms; dS@T: decoded image stamped S ms arrives
  // at T ms; x@T: eviction at T ms (the monitor's status tick, and its exit).
  const char * script;
  const char * expected;  // Text() after the script
};

const LedgerCase kCases[] = {
  {"every frame back within the window", 100, 8192, "c0@0 d0@10 c33@33 d33@45 x@200",
   "in 2 decoded 2 late 0 lost 0 at start-up 0 in flight 0 unmatched 0 start-up 10 ms"},
  {"frames within the window stay in flight at exit", 30000, 8192,
   "c0@0 c1@1 c2@2 c3@3 c4@4 d0@5 d1@6 d2@7 x@300",
   "in 5 decoded 3 late 0 lost 0 at start-up 0 in flight 2 unmatched 0 start-up 5 ms"},
  {"a frame younger than the window still waits", 100, 8192, "c0@0 x@60",
   "in 1 decoded 0 late 0 lost 0 at start-up 0 in flight 1 unmatched 0 start-up -"},
  {"a frame older than the window is lost", 100, 8192, "c0@0 x@150",
   "in 1 decoded 0 late 0 lost 1 at start-up 1 in flight 0 unmatched 0 start-up -"},
  {"a frame stamped a window later makes an older one lost at once", 100, 8192, "c0@0 c150@10",
   "in 2 decoded 0 late 0 lost 1 at start-up 1 in flight 1 unmatched 0 start-up -"},
  {"a decoded image after the window is late, not lost", 100, 8192, "c0@0 x@150 d0@200",
   "in 1 decoded 1 late 1 lost 0 at start-up 0 in flight 0 unmatched 0 start-up -"},
  {"a second late image of one frame has no camera frame", 100, 8192, "c0@0 x@150 d0@200 d0@210",
   "in 1 decoded 1 late 1 lost 0 at start-up 0 in flight 0 unmatched 1 start-up -"},
  {"a late image of a start-up loss leaves the other start-up losses", 100, 8192,
   "c0@0 c10@10 x@200 c300@300 d300@310 d0@320",
   "in 3 decoded 2 late 1 lost 1 at start-up 1 in flight 0 unmatched 0 start-up 310 ms"},
  {"a frame lost after the first decoded one is no start-up loss", 100, 8192,
   "c0@0 d0@5 c10@10 x@200",
   "in 2 decoded 1 late 0 lost 1 at start-up 0 in flight 0 unmatched 0 start-up 5 ms"},
  {"a frame stamped before the first decoded one is a start-up loss", 100, 8192,
   "c0@0 c10@10 d10@20 x@200",
   "in 2 decoded 1 late 0 lost 1 at start-up 1 in flight 0 unmatched 0 start-up 20 ms"},
  {"a decoded image without its camera frame is counted apart", 100, 8192, "d9@0 c0@5 d0@10",
   "in 1 decoded 1 late 0 lost 0 at start-up 0 in flight 0 unmatched 1 start-up 5 ms"},
  {"a second decoded image of one frame has no camera frame", 100, 8192, "c0@0 d0@10 d0@20",
   "in 1 decoded 1 late 0 lost 0 at start-up 0 in flight 0 unmatched 1 start-up 10 ms"},
  {"of two camera frames with one stamp the earlier is lost", 100, 8192, "c0@0 c0@10 d0@20",
   "in 2 decoded 1 late 0 lost 1 at start-up 1 in flight 0 unmatched 0 start-up 20 ms"},
  {"lost stamps are remembered only so long", 100, 2, "c0@0 c1@1 c2@2 x@200 d0@210 d2@220",
   "in 3 decoded 1 late 1 lost 2 at start-up 2 in flight 0 unmatched 1 start-up -"},
};

// Every camera frame is decoded, lost or in flight after each step, and the counts at the end
// are those of the case.
TEST(FrameLedger, AccountsForEveryFrame)
{
  for (const LedgerCase & c : kCases) {
    SCOPED_TRACE(c.name);
    FrameLedger ledger(c.window_ms * kMs, c.lost_stamps_kept);
    std::istringstream steps(c.script);
    std::string step;
    while (steps >> step) {
      SCOPED_TRACE(step);
      const auto at = step.find('@');
      ASSERT_NE(at, std::string::npos);
      const int64_t now_ns = std::stoll(step.substr(at + 1)) * kMs;
      if (step[0] == 'x') {
        ledger.Evict(now_ns);
      } else {
        const int64_t stamp_ns = std::stoll(step.substr(1, at - 1)) * kMs;
        if (step[0] == 'c') {
          ledger.OnCamera(stamp_ns, now_ns, SharedFrame{});
        } else {
          ASSERT_EQ(step[0], 'd');
          ledger.OnDecoded(stamp_ns, now_ns);
        }
      }
      const LedgerCounts n = ledger.counts();
      EXPECT_EQ(n.in, n.decoded + n.lost + n.in_flight) << Text(ledger);
      EXPECT_LE(n.late, n.decoded) << Text(ledger);
      EXPECT_LE(n.lost_at_startup, n.lost) << Text(ledger);
    }
    EXPECT_EQ(Text(ledger), c.expected);
  }
}

// A decoded image gets back the camera frame it is the round trip of (of two with one stamp,
// the newer), which the H.264 side finds while it waits; late images and images without a
// camera frame get none.
TEST(FrameLedger, HandsBackTheWaitingFrame)
{
  const auto older = std::make_shared<int>(1);
  const auto newer = std::make_shared<int>(2);
  const auto other = std::make_shared<int>(3);
  FrameLedger ledger(100 * kMs);
  ledger.OnCamera(0, 0, SharedFrame{older, {}});
  ledger.OnCamera(0, 10 * kMs, SharedFrame{newer, {}});
  EXPECT_EQ(older.use_count(), 1);  // counted lost, not kept
  ledger.OnCamera(5 * kMs, 15 * kMs, SharedFrame{other, {}});
  ASSERT_NE(ledger.WaitingFrame(5 * kMs), nullptr);
  EXPECT_EQ(ledger.WaitingFrame(5 * kMs)->owner, other);
  EXPECT_EQ(ledger.WaitingFrame(7 * kMs), nullptr);

  const auto matched = ledger.OnDecoded(0, 20 * kMs);
  ASSERT_TRUE(matched);
  EXPECT_EQ(matched->owner, newer);
  EXPECT_EQ(ledger.WaitingFrame(0), nullptr);
  EXPECT_FALSE(ledger.OnDecoded(0, 25 * kMs));        // the older frame's image: late
  EXPECT_FALSE(ledger.OnDecoded(9 * kMs, 25 * kMs));  // no camera frame

  // The waiting frame is let go once it is lost: its late image brings nothing to compare.
  ledger.Evict(200 * kMs);
  EXPECT_EQ(ledger.WaitingFrame(5 * kMs), nullptr);
  EXPECT_EQ(other.use_count(), 1);
  EXPECT_FALSE(ledger.OnDecoded(5 * kMs, 210 * kMs));
  EXPECT_EQ(ledger.counts().late, 2u);
}

}  // namespace
}  // namespace kestrova_h264_tools
