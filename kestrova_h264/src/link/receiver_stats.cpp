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

// ReceiverStats (kestrova_h264/receiver_stats.hpp): interval and total counts, the queuing delay
// over a windowed minimum and the delay gradient by least squares.

#include "kestrova_h264/receiver_stats.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace kestrova_h264
{

namespace
{

// A delay this far from the base cannot be a queue: the sender's stamps jumped (a restarted
// camera, a replayed recording), and the base starts over from this message.
constexpr std::int64_t kDiscontinuityNs = 5'000'000'000;
constexpr double kNsPerMs = 1e6;
constexpr double kNsPerS = 1e9;

// Least-squares slope of delay (ms) over arrival time (s); 0 without two distinct times.
double Slope(const std::vector<std::pair<double, double>> & points)
{
  if (points.size() < 2) {
    return 0.0;
  }
  double mean_t = 0.0;
  double mean_d = 0.0;
  for (const auto & [t, d] : points) {
    mean_t += t;
    mean_d += d;
  }
  mean_t /= static_cast<double>(points.size());
  mean_d /= static_cast<double>(points.size());
  double covariance = 0.0;
  double variance = 0.0;
  for (const auto & [t, d] : points) {
    covariance += (t - mean_t) * (d - mean_d);
    variance += (t - mean_t) * (t - mean_t);
  }
  return variance > 0.0 ? covariance / variance : 0.0;
}

}  // namespace

ReceiverStats::ReceiverStats(std::int64_t start_ns, std::int64_t base_window_ns)
: base_window_ns_(base_window_ns), interval_start_ns_(start_ns)
{
}

void ReceiverStats::UpdateBase(const Sample & sample)
{
  if (!base_.empty() && std::abs(sample.delay_ns - base_.front().delay_ns) > kDiscontinuityNs) {
    base_.clear();
  }
  while (!base_.empty() && base_.back().delay_ns >= sample.delay_ns) {
    base_.pop_back();
  }
  base_.push_back(sample);
  while (base_.front().arrival_ns < sample.arrival_ns - base_window_ns_) {
    base_.pop_front();
  }
}

void ReceiverStats::Record(
  std::int64_t arrival_ns, std::int64_t stamp_ns, std::size_t bytes, std::uint32_t missing_before)
{
  totals_.frames_received += 1;
  totals_.frames_missing += missing_before;
  totals_.bytes_received += bytes;
  totals_.newest_stamp_ns = std::max(totals_.newest_stamp_ns, stamp_ns);
  interval_frames_ += 1;
  interval_missing_ += missing_before;
  interval_bytes_ += bytes;
  const Sample sample{arrival_ns, arrival_ns - stamp_ns};
  samples_.push_back(sample);
  UpdateBase(sample);
}

double ReceiverStats::QueuingDelay() const
{
  const Sample * newest = !samples_.empty() ? &samples_.back() :
                          has_previous_     ? &previous_ :
                                              nullptr;
  if (newest == nullptr || base_.empty()) {
    return 0.0;
  }
  return std::max<std::int64_t>(newest->delay_ns - base_.front().delay_ns, 0) / kNsPerMs;
}

ReceiverReport ReceiverStats::Report(std::int64_t now_ns)
{
  ReceiverReport report = totals_;
  report.interval = std::max<std::int64_t>(now_ns - interval_start_ns_, 0) / kNsPerS;
  report.interval_frames = interval_frames_;
  report.interval_missing = interval_missing_;
  report.interval_bytes = interval_bytes_;
  report.receive_rate = report.interval > 0.0 ? 8.0 * interval_bytes_ / report.interval : 0.0;

  report.queuing_delay = QueuingDelay();
  std::vector<std::pair<double, double>> points;
  points.reserve(samples_.size() + 1);
  if (has_previous_ && !samples_.empty()) {
    points.emplace_back(
      (previous_.arrival_ns - interval_start_ns_) / kNsPerS, previous_.delay_ns / kNsPerMs);
  }
  for (const Sample & sample : samples_) {
    points.emplace_back(
      (sample.arrival_ns - interval_start_ns_) / kNsPerS, sample.delay_ns / kNsPerMs);
  }
  // Delays are taken relative to the first point, so that the clocks' offset (possibly large)
  // does not cost precision.
  if (!points.empty()) {
    const double first = points.front().second;
    for (auto & point : points) {
      point.second -= first;
    }
  }
  report.delay_gradient = Slope(points);

  if (!samples_.empty()) {
    previous_ = samples_.back();
    has_previous_ = true;
  }
  samples_.clear();
  interval_start_ns_ = now_ns;
  interval_frames_ = 0;
  interval_missing_ = 0;
  interval_bytes_ = 0;
  return report;
}

}  // namespace kestrova_h264
