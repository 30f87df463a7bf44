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

// What the monitor shows: one status period's figures (the status line and the page are both
// made from them), their history for the charts, and the newest matched frame pair, rendered
// on demand for the page. Shared between the monitor's spin thread and the HTTP thread.

#ifndef DASHBOARD_STATE_HPP_
#define DASHBOARD_STATE_HPP_

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "frame_stats.hpp"

namespace kestrova_h264_tools
{

/// The figures of one status period (rates and percentiles over the period, counts since the
/// start).
struct StatusFigures
{
  double time_s = 0.0;      ///< end of the period, seconds since the monitor started
  double in_rate = 0.0;     ///< camera frames a second
  double h264_rate = 0.0;   ///< H.264 messages a second
  double out_rate = 0.0;    ///< decoded images a second
  double mbits = 0.0;       ///< H.264 payload, Mbit/s
  std::string ratio = "-";  ///< raw bytes over H.264 bytes: "108:1", "3.0:1" or "-"
  std::optional<double> latency_p50_ms;
  std::optional<double> latency_p99_ms;
  std::optional<double> psnr_db;    ///< mean over the compared frames that differed
  uint64_t compared = 0;            ///< frames compared in the period
  uint64_t identical = 0;           ///< of which identical to their camera frame
  uint64_t in = 0;                  ///< camera frames since the start
  uint64_t decoded = 0;             ///< of which came back decoded
  uint64_t lost = 0;                ///< of which never came back within the matching window
  uint64_t in_flight = 0;           ///< of which are still waiting for their decoded image
  std::optional<double> startup_s;  ///< first camera frame to first decoded frame
  /// The encoder's target bitrate (adaptive only) and link estimate, Mbit/s, from its status
  /// topic; empty without a recent status.
  std::optional<double> target_mbits;
  std::optional<double> link_mbits;
};

/// The link text of the status line: " (target 1.80, link 2.10 Mbit/s)", " (link 2.10 Mbit/s)"
/// or "" when the encoder told neither.
std::string LinkText(const StatusFigures & figures);

/// The PSNR text of the status line: "28.84 dB", "28.84 dB (3 identical)", "lossless" or "-".
std::string PsnrText(const StatusFigures & figures);

/// The latency text of the status line and summary: "p50 14.3 ms p99 19.0 ms" or "p50 - p99 -".
std::string LatencyText(const StatusFigures & figures);

/// The monitor's status line (without the line feed), e.g.
/// "monitor: in 30.0/s  h264 30.0/s 6.14 Mbit/s ratio 108:1  out 30.0/s  latency p50 14.3 ms
/// p99 19.0 ms  PSNR 28.84 dB  decoded 540  lost 0  in flight 2", with LinkText after the
/// ratio when the encoder reports on its link.
std::string FormatStatusLine(const StatusFigures & figures);

/// Which of the three pictures.
enum class PictureKind {
  kOriginal,
  kDecoded,
  kDifference,
};

/// Thread-safe store of the figures, their history and the newest frame pair.
class DashboardState
{
public:
  /// Keeps `history_length` status periods; pictures show differences x `amplify` and are at
  /// most `max_picture_width` pixels wide.
  DashboardState(size_t history_length, double amplify, uint32_t max_picture_width);

  /// Records the figures of a period that just ended and the summary so far.
  void SetStatus(const StatusFigures & figures, const std::string & summary);

  /// Makes `original` and `decoded` (same stamp) the pair the page shows next.
  void SetPicture(SharedFrame original, SharedFrame decoded);

  /// The page's figures as a JSON object: the newest period's figures, its status line, the
  /// summary, and the picture set to load (rendering the newest pair first when the shown one
  /// is older than `refresh`).
  std::string FiguresJson(std::chrono::milliseconds refresh = std::chrono::milliseconds(200));

  /// Every kept period as a JSON object {"columns": [...], "rows": [[...], ...]}.
  std::string HistoryJson() const;

  /// The JPEG of one picture of set `id`, or of the newest set when no `id` is given. Null when
  /// set `id` is not kept (only the newest few are; the page's three pictures must come from
  /// one set) or nothing has been rendered yet.
  std::shared_ptr<const std::vector<uint8_t>> Picture(
    PictureKind kind, std::optional<uint64_t> id) const;

private:
  struct RenderedSet
  {
    uint64_t id = 0;
    std::vector<uint8_t> jpeg[3];
    DashboardViews views;  // for the legend (pixels dropped after encoding)
    std::string encoding;
  };

  void RenderNewest();

  const size_t history_length_;
  const double amplify_;
  const uint32_t max_picture_width_;

  mutable std::mutex mutex_;
  std::deque<StatusFigures> history_;
  std::string summary_;
  SharedFrame pending_original_;
  SharedFrame pending_decoded_;
  uint64_t pending_id_ = 0;                                          // 0: no pair yet
  std::map<uint64_t, std::shared_ptr<const RenderedSet>> rendered_;  // newest few sets
  std::chrono::steady_clock::time_point last_render_{};

  std::mutex render_mutex_;  // one render at a time, outside mutex_
};

/// `text` as a JSON string literal, quotes included.
std::string JsonString(const std::string & text);

}  // namespace kestrova_h264_tools

#endif  // DASHBOARD_STATE_HPP_
