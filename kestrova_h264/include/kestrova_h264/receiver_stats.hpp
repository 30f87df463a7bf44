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

// ReceiverStats: what a decoder has received of an encoded stream, summed up as a receiver report
// for the encoder. Pure arithmetic on arrival times, header stamps and sizes, without ROS, so
// that it is tested from tables.

#ifndef KESTROVA_H264__RECEIVER_STATS_HPP_
#define KESTROVA_H264__RECEIVER_STATS_HPP_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace kestrova_h264
{

/// One receiver report: totals since the stats started and what the last interval saw.
struct ReceiverReport
{
  std::uint64_t frames_received = 0;
  std::uint64_t frames_missing = 0;
  std::uint64_t bytes_received = 0;
  /// Seconds since the previous report (or the start).
  double interval = 0.0;
  std::uint32_t interval_frames = 0;
  std::uint32_t interval_missing = 0;
  std::uint64_t interval_bytes = 0;
  /// Bits per second that arrived in the interval.
  double receive_rate = 0.0;
  /// Milliseconds by which the newest message's one-way delay exceeds the lowest of the base
  /// window: time spent in queues on the way.
  double queuing_delay = 0.0;
  /// Growth of the one-way delay over the interval in milliseconds per second (least-squares
  /// slope through the interval's messages and the last one before it); 0 with fewer than two.
  double delay_gradient = 0.0;
  /// Header stamp of the newest message received (nanoseconds, the sender's clock); 0 before the
  /// first.
  std::int64_t newest_stamp_ns = 0;
};

/// Arrival statistics of one encoded stream. Arrival times are on the receiver's clock, stamps
/// on the sender's; each message's one-way delay (arrival minus stamp) is therefore off by the
/// clocks' difference, a constant that both the queuing delay (a delay above the lowest one) and
/// the delay gradient (a slope) cancel. All times in nanoseconds.
class ReceiverStats
{
public:
  /// Starts the first interval at `start_ns`. The lowest delay is taken over `base_window_ns`.
  explicit ReceiverStats(std::int64_t start_ns, std::int64_t base_window_ns = 10'000'000'000);

  /// Records a message that arrived at `arrival_ns` with header stamp `stamp_ns` and `bytes`
  /// of encoded data, after which `missing_before` frames were found missing.
  void Record(
    std::int64_t arrival_ns, std::int64_t stamp_ns, std::size_t bytes,
    std::uint32_t missing_before);
  /// Milliseconds by which the newest message's delay exceeds the base (0 before any).
  double QueuingDelay() const;
  /// The report for the interval that ends at `now_ns`; the next interval starts there.
  ReceiverReport Report(std::int64_t now_ns);

private:
  struct Sample
  {
    std::int64_t arrival_ns;
    std::int64_t delay_ns;
  };
  void UpdateBase(const Sample & sample);

  const std::int64_t base_window_ns_;
  ReceiverReport totals_;
  std::int64_t interval_start_ns_;
  std::uint32_t interval_frames_ = 0;
  std::uint32_t interval_missing_ = 0;
  std::uint64_t interval_bytes_ = 0;
  // The interval's messages, and the last message of the interval before.
  std::vector<Sample> samples_;
  bool has_previous_ = false;
  Sample previous_{0, 0};
  // Candidates for the lowest delay of the base window: arrival times rising, delays rising.
  std::deque<Sample> base_;
};

}  // namespace kestrova_h264

#endif  // KESTROVA_H264__RECEIVER_STATS_HPP_
