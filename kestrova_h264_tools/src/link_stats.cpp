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

// Per-interval statistics and resumption delays of the link benchmark (see link_stats.hpp).

#include "link_stats.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <numeric>

#include "frame_stats.hpp"

namespace kestrova_h264_tools
{
namespace
{

constexpr double kNsPerMs = 1e6;
// An identical picture has an infinite PSNR; means and percentiles take it as this.
constexpr double kPsnrCeilingDb = 100.0;

bool Good(const FrameSample & frame, double threshold_ms)
{
  return frame.arrival_ns &&
         static_cast<double>(*frame.arrival_ns - frame.stamp_ns) / kNsPerMs < threshold_ms;
}

}  // namespace

std::optional<double> LatencyRecovery(
  const std::vector<FrameSample> & frames, int64_t from_ns, double threshold_ms)
{
  if (frames.empty() || !Good(frames.back(), threshold_ms)) {
    return std::nullopt;
  }
  const auto last_bad = std::find_if(
    frames.rbegin(), frames.rend(), [&](const FrameSample & f) { return !Good(f, threshold_ms); });
  if (last_bad == frames.rend()) {
    return 0.0;
  }
  // The frame after the last bad one is good (the last frame is).
  const FrameSample & first_good = *(last_bad.base());
  return std::max(0.0, static_cast<double>(*first_good.arrival_ns - from_ns) / kNsPerMs);
}

IntervalStats Summarise(
  const std::vector<FrameSample> & frames, const std::vector<TimedValue> & encoded,
  const std::vector<TimedValue> & targets, int64_t start_ns, int64_t end_ns, double threshold_ms)
{
  IntervalStats stats;
  std::vector<FrameSample> inside;
  for (const FrameSample & frame : frames) {
    if (frame.stamp_ns >= start_ns && frame.stamp_ns < end_ns) {
      inside.push_back(frame);
    }
  }
  std::sort(inside.begin(), inside.end(), [](const FrameSample & a, const FrameSample & b) {
    return a.stamp_ns < b.stamp_ns;
  });
  std::vector<double> latencies;
  std::vector<double> psnrs;
  for (const FrameSample & frame : inside) {
    if (!frame.arrival_ns) {
      continue;
    }
    latencies.push_back(static_cast<double>(*frame.arrival_ns - frame.stamp_ns) / kNsPerMs);
    if (frame.psnr_db) {
      psnrs.push_back(std::min(*frame.psnr_db, kPsnrCeilingDb));
    }
  }
  stats.sent = inside.size();
  stats.decoded = latencies.size();
  if (!latencies.empty()) {
    stats.latency_p50_ms = Percentile(latencies, 50.0);
    stats.latency_p99_ms = Percentile(latencies, 99.0);
  }
  if (!psnrs.empty()) {
    stats.psnr_mean_db = std::accumulate(psnrs.begin(), psnrs.end(), 0.0) / psnrs.size();
    stats.psnr_p5_db = Percentile(psnrs, 5.0);
  }
  double bytes = 0.0;
  for (const TimedValue & sample : encoded) {
    if (sample.time_ns >= start_ns && sample.time_ns < end_ns) {
      bytes += sample.value;
    }
  }
  if (end_ns > start_ns) {
    stats.bitrate_kbit = bytes * 8.0 / 1000.0 / (static_cast<double>(end_ns - start_ns) / 1e9);
  }
  std::vector<FrameSample> judged;
  const auto judged_end = end_ns - static_cast<int64_t>(threshold_ms * kNsPerMs);
  std::copy_if(inside.begin(), inside.end(), std::back_inserter(judged), [&](const auto & f) {
    return f.stamp_ns < judged_end;
  });
  stats.recovery_ms = LatencyRecovery(judged, start_ns, threshold_ms);
  double target_sum = 0.0;
  size_t target_count = 0;
  for (const TimedValue & sample : targets) {
    if (sample.time_ns >= start_ns && sample.time_ns < end_ns) {
      target_sum += sample.value;
      ++target_count;
      stats.target_last_kbit = sample.value;
    }
  }
  if (target_count > 0) {
    stats.target_mean_kbit = target_sum / target_count;
  }
  return stats;
}

std::optional<double> ResumeDelay(
  const std::vector<DecodedFrame> & decoded, int64_t pause_ns, int64_t resume_ns)
{
  std::optional<uint64_t> newest_before;
  for (const DecodedFrame & frame : decoded) {
    if (frame.arrival_ns < pause_ns) {
      newest_before = std::max(newest_before.value_or(0), frame.index);
    }
  }
  if (!newest_before) {
    return std::nullopt;
  }
  std::optional<int64_t> first;
  for (const DecodedFrame & frame : decoded) {
    if (frame.arrival_ns >= resume_ns && frame.index > *newest_before) {
      first = std::min(first.value_or(frame.arrival_ns), frame.arrival_ns);
    }
  }
  if (!first) {
    return std::nullopt;
  }
  return static_cast<double>(*first - resume_ns) / kNsPerMs;
}

std::optional<double> FreshAgain(
  const std::vector<DecodedFrame> & decoded, int64_t resume_ns, double threshold_ms)
{
  std::optional<int64_t> first;
  for (const DecodedFrame & frame : decoded) {
    if (
      frame.arrival_ns >= resume_ns &&
      static_cast<double>(frame.arrival_ns - frame.stamp_ns) / kNsPerMs < threshold_ms) {
      first = std::min(first.value_or(frame.arrival_ns), frame.arrival_ns);
    }
  }
  if (!first) {
    return std::nullopt;
  }
  return static_cast<double>(*first - resume_ns) / kNsPerMs;
}

std::string FormatBitrateOfLink(double bitrate_kbit, double link_kbit)
{
  char text[96];
  std::snprintf(
    text, sizeof(text), "%.2f of %.2f Mbit/s (%.0f %%)", bitrate_kbit / 1000.0, link_kbit / 1000.0,
    link_kbit > 0.0 ? 100.0 * bitrate_kbit / link_kbit : 0.0);
  return text;
}

std::string FormatRecovery(const std::optional<double> & recovery_ms)
{
  if (!recovery_ms) {
    return "never";
  }
  char text[32];
  std::snprintf(text, sizeof(text), "%.0f ms", *recovery_ms);
  return text;
}

}  // namespace kestrova_h264_tools
