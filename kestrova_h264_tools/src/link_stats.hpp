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

// The link benchmark's arithmetic over what the two hosts recorded: per phase of the link's
// rate, the frames that got through, their latency and quality, the encoded bitrate, how long
// latency took to settle after the rate changed, and the delay of a decoder that resumes.

#ifndef LINK_STATS_HPP_
#define LINK_STATS_HPP_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrova_h264_tools
{

/// One camera frame: when it was sent and, when it was decoded, when it arrived decoded.
struct FrameSample
{
  int64_t stamp_ns = 0;               ///< camera stamp (system clock)
  std::optional<int64_t> arrival_ns;  ///< decoded image's arrival; nullopt: never decoded
  std::optional<double> psnr_db;      ///< PSNR of the decoded image, when measured
};

/// A quantity observed at a time: bytes of one encoded frame, or a target bitrate (kbit/s).
struct TimedValue
{
  int64_t time_ns = 0;
  double value = 0.0;
};

/// What happened to the frames sent in one interval of the run.
struct IntervalStats
{
  size_t sent = 0;
  size_t decoded = 0;
  std::optional<double> latency_p50_ms;
  std::optional<double> latency_p99_ms;
  std::optional<double> psnr_mean_db;
  std::optional<double> psnr_p5_db;
  double bitrate_kbit = 0.0;               ///< encoded bytes in the interval, as kbit/s
  std::optional<double> recovery_ms;       ///< see LatencyRecovery(); nullopt: never
  std::optional<double> target_mean_kbit;  ///< mean of the targets seen; nullopt: none
  std::optional<double> target_last_kbit;  ///< the last target seen in the interval
};

/// Time in ms from `from_ns` until latency is back under `threshold_ms` and stays there:
/// `frames` (the frames sent in an interval, in the order of their stamps) are good when
/// decoded with arrival - stamp < threshold_ms, bad otherwise (late or never decoded). 0 when
/// none is bad; the arrival of the first good frame after the last bad one minus `from_ns` (at
/// least 0) otherwise; nullopt ("never") when the last frame is bad or there is no frame.
std::optional<double> LatencyRecovery(
  const std::vector<FrameSample> & frames, int64_t from_ns, double threshold_ms);

/// Statistics of the frames with a stamp in [start_ns, end_ns), of the encoded frame sizes
/// (`encoded`, bytes) and targets (`targets`, kbit/s) seen in that interval. Latency
/// percentiles are nearest-rank; PSNR p5 is the 5th percentile (an infinite PSNR counts as
/// 100 dB). Recovery is measured from start_ns with `threshold_ms`, over the frames sent up to
/// `threshold_ms` before end_ns: later ones meet the next interval's link on their way.
IntervalStats Summarise(
  const std::vector<FrameSample> & frames, const std::vector<TimedValue> & encoded,
  const std::vector<TimedValue> & targets, int64_t start_ns, int64_t end_ns, double threshold_ms);

/// A decoded frame on the receiving host: its index (from the picture), camera stamp and
/// arrival time.
struct DecodedFrame
{
  uint64_t index = 0;
  int64_t stamp_ns = 0;
  int64_t arrival_ns = 0;
};

/// For a decoder paused at `pause_ns` and resumed at `resume_ns`: ms from the resumption to the
/// arrival of the first frame newer than every frame that arrived before the pause; nullopt
/// when none arrives, or none arrived before the pause.
std::optional<double> ResumeDelay(
  const std::vector<DecodedFrame> & decoded, int64_t pause_ns, int64_t resume_ns);

/// ms from `resume_ns` to the arrival of the first frame after it whose latency (arrival -
/// stamp) is under `threshold_ms`; nullopt when none.
std::optional<double> FreshAgain(
  const std::vector<DecodedFrame> & decoded, int64_t resume_ns, double threshold_ms);

/// "1.62 of 2.00 Mbit/s (81 %)": a bitrate against the link's, both in kbit/s.
std::string FormatBitrateOfLink(double bitrate_kbit, double link_kbit);

/// "never" for nullopt, otherwise whole milliseconds ("340 ms").
std::string FormatRecovery(const std::optional<double> & recovery_ms);

}  // namespace kestrova_h264_tools

#endif  // LINK_STATS_HPP_
