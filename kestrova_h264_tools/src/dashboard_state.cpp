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

// The dashboard's figures, history and pictures; JSON is written by hand as the shapes are
// small and fixed.

#include "dashboard_state.hpp"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <utility>

#include "jpeg_writer.hpp"

namespace kestrova_h264_tools
{

namespace
{

// Caps rendered_ at four sets. Ids only grow, so erasing begin() drops the oldest set. A page that
// read a set id from FiguresJson can still fetch that set's three pictures while up to three newer
// sets are rendered.
constexpr size_t kRenderedSetsKept = 4;
constexpr int kJpegQuality = 85;

// JSON has no literal for NaN or infinity, so both become null. The default %.6g keeps six
// significant digits, so 29.9700001 is written as 29.97.
std::string Number(double value, const char * format = "%.6g")
{
  if (!std::isfinite(value)) {
    return "null";
  }
  char text[64];
  std::snprintf(text, sizeof(text), format, value);
  return text;
}

std::string Number(const std::optional<double> & value)
{
  // An empty optional is written as null, the same as a non-finite value.
  return value ? Number(*value) : "null";
}

std::string Count(uint64_t value)
{
  return std::to_string(value);
}

}  // namespace

std::string JsonString(const std::string & text)
{
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
      out += escaped;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string PsnrText(const StatusFigures & f)
{
  // With nothing compared in the period there is no figure: "-". With frames compared but psnr_db
  // empty, the text is "lossless". For example, 28.8412 dB with identical 3 gives "28.84 dB (3
  // identical)".
  if (f.compared == 0) {
    return "-";
  }
  if (!f.psnr_db) {
    return "lossless";
  }
  char text[64];
  std::snprintf(text, sizeof(text), "%.2f dB", *f.psnr_db);
  std::string out = text;
  if (f.identical > 0) {
    out += " (" + std::to_string(f.identical) + " identical)";
  }
  return out;
}

std::string LatencyText(const StatusFigures & f)
{
  // Both percentiles must be present; otherwise both are shown as dashes.
  if (!f.latency_p50_ms || !f.latency_p99_ms) {
    return "p50 - p99 -";
  }
  char text[64];
  std::snprintf(
    text, sizeof(text), "p50 %.1f ms p99 %.1f ms", *f.latency_p50_ms, *f.latency_p99_ms);
  return text;
}

std::string LinkText(const StatusFigures & f)
{
  // The buffer is zero-filled, so when neither figure is set the result is the empty string and
  // the status line gets nothing after the ratio.
  char text[96] = {};
  if (f.target_mbits && f.link_mbits) {
    std::snprintf(
      text, sizeof(text), " (target %.2f, link %.2f Mbit/s)", *f.target_mbits, *f.link_mbits);
  } else if (f.target_mbits) {
    std::snprintf(text, sizeof(text), " (target %.2f Mbit/s)", *f.target_mbits);
  } else if (f.link_mbits) {
    std::snprintf(text, sizeof(text), " (link %.2f Mbit/s)", *f.link_mbits);
  }
  return text;
}

std::string FormatStatusLine(const StatusFigures & f)
{
  char line[640];
  // snprintf cuts the line at 639 characters if the ratio or the helper texts run long, instead of
  // overrunning the buffer.
  std::snprintf(
    line, sizeof(line),
    "monitor: in %.1f/s  h264 %.1f/s %.2f Mbit/s ratio %s%s  out %.1f/s  latency %s  PSNR %s  "
    "decoded %" PRIu64 "  lost %" PRIu64 "  in flight %" PRIu64,
    f.in_rate, f.h264_rate, f.mbits, f.ratio.c_str(), LinkText(f).c_str(), f.out_rate,
    LatencyText(f).c_str(), PsnrText(f).c_str(), f.decoded, f.lost, f.in_flight);
  return line;
}

DashboardState::DashboardState(size_t history_length, double amplify, uint32_t max_picture_width)
: history_length_(std::max<size_t>(1, history_length)),
  amplify_(amplify),
  max_picture_width_(max_picture_width)
{
}

void DashboardState::SetStatus(const StatusFigures & figures, const std::string & summary)
{
  std::lock_guard<std::mutex> lock(mutex_);
  // The period is appended, then the oldest is dropped from the front. The deque thus keeps the
  // newest history_length_ periods in time order, which is the row order of HistoryJson.
  history_.push_back(figures);
  while (history_.size() > history_length_) {
    history_.pop_front();
  }
  summary_ = summary;
}

void DashboardState::SetPicture(SharedFrame original, SharedFrame decoded)
{
  // Only references change hands here: the spin thread never waits for a render.
  std::lock_guard<std::mutex> lock(mutex_);
  pending_original_ = std::move(original);
  pending_decoded_ = std::move(decoded);
  // Every call takes a new id, even for the same frames, and 0 stays reserved for no pair. A pair
  // replaced before any render is never rendered.
  ++pending_id_;
}

void DashboardState::RenderNewest()
{
  // Held for the whole render, so two HTTP requests never encode at once. The second one waits,
  // then finds the id already in rendered_ and returns. mutex_ is held only briefly, so SetStatus
  // and SetPicture never wait for JPEG encoding.
  std::lock_guard<std::mutex> render_lock(render_mutex_);
  SharedFrame original;
  SharedFrame decoded;
  uint64_t id = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_id_ == 0 || rendered_.count(pending_id_) != 0) {
      return;
    }
    original = pending_original_;
    decoded = pending_decoded_;
    id = pending_id_;
    // Stamped when the render starts. refresh is therefore measured from the last attempt,
    // including one that fails below.
    last_render_ = std::chrono::steady_clock::now();
  }
  auto set = std::make_shared<RenderedSet>();
  set->id = id;
  set->encoding = original.view.encoding;
  auto views = RenderDashboardViews(original.view, decoded.view, amplify_, max_picture_width_);
  // On failure nothing is stored. The pending id stays unrendered, so a later FiguresJson tries
  // again.
  if (!views) {
    return;
  }
  set->jpeg[0] = EncodeJpeg(views->original, kJpegQuality);
  set->jpeg[1] = EncodeJpeg(views->decoded, kJpegQuality);
  set->jpeg[2] = EncodeJpeg(views->difference, kJpegQuality);
  // The RGB pixels are released once encoded. Only the sizes and legend figures in views stay for
  // FiguresJson.
  for (RgbPicture * p : {&views->original, &views->decoded, &views->difference}) {
    p->rgb = std::vector<uint8_t>();
  }
  set->views = std::move(*views);
  // mutex_ is taken again only to publish the finished set. Since the map is ordered by id,
  // begin() is the oldest set.
  std::lock_guard<std::mutex> lock(mutex_);
  rendered_[id] = std::move(set);
  while (rendered_.size() > kRenderedSetsKept) {
    rendered_.erase(rendered_.begin());
  }
}

std::string DashboardState::FiguresJson(std::chrono::milliseconds refresh)
{
  bool render = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A render happens only when the page polls. It needs a pair that is not yet rendered, and
    // either no set at all or refresh elapsed. With refresh 200 ms and the last render 150 ms ago,
    // the page keeps the previous set.
    render = pending_id_ != 0 && rendered_.count(pending_id_) == 0 &&
             (rendered_.empty() || std::chrono::steady_clock::now() - last_render_ >= refresh);
  }
  if (render) {
    RenderNewest();
  }

  // The lock is taken again after the render. The picture reported is whichever set is newest now,
  // which may come from another request's render.
  std::lock_guard<std::mutex> lock(mutex_);
  std::string json = "{";
  if (history_.empty()) {
    json += "\"status\":null";
  } else {
    const StatusFigures & f = history_.back();
    json +=
      "\"status\":{\"time_s\":" + Number(f.time_s) + ",\"in_rate\":" + Number(f.in_rate) +
      ",\"h264_rate\":" + Number(f.h264_rate) + ",\"out_rate\":" + Number(f.out_rate) +
      ",\"mbits\":" + Number(f.mbits) + ",\"ratio\":" + JsonString(f.ratio) +
      ",\"latency_p50_ms\":" + Number(f.latency_p50_ms) +
      ",\"latency_p99_ms\":" + Number(f.latency_p99_ms) + ",\"psnr_db\":" + Number(f.psnr_db) +
      ",\"psnr\":" + JsonString(PsnrText(f)) + ",\"compared\":" + Count(f.compared) +
      ",\"identical\":" + Count(f.identical) + ",\"in\":" + Count(f.in) +
      ",\"decoded\":" + Count(f.decoded) + ",\"lost\":" + Count(f.lost) +
      ",\"in_flight\":" + Count(f.in_flight) + ",\"startup_s\":" + Number(f.startup_s) +
      ",\"target_mbits\":" + Number(f.target_mbits) + ",\"link_mbits\":" + Number(f.link_mbits) +
      ",\"line\":" + JsonString(FormatStatusLine(f)) + "}";
  }
  json += ",\"summary\":" + JsonString(summary_);
  if (rendered_.empty()) {
    json += ",\"picture\":null";
  } else {
    // rbegin holds the highest id, the newest set.
    const RenderedSet & set = *rendered_.rbegin()->second;
    const DashboardViews & v = set.views;
    json += ",\"picture\":{\"id\":" + Count(set.id) + ",\"encoding\":" + JsonString(set.encoding) +
            ",\"width\":" + Count(v.original.width) + ",\"height\":" + Count(v.original.height) +
            ",\"reduction\":" + Count(v.reduction) + ",\"amplify\":" + Number(amplify_) +
            ",\"depth\":" + (v.depth ? "true" : "false");
    if (v.depth) {
      json +=
        ",\"near\":" + Count(v.depth_near) + ",\"far\":" + Count(v.depth_far) + ",\"colour_map\":[";
      // Each stop is written as [position, r, g, b].
      const auto & stops = DepthColourMap();
      for (size_t i = 0; i < stops.size(); ++i) {
        json += (i ? ",[" : "[") + Number(stops[i].position) + "," + Count(stops[i].r) + "," +
                Count(stops[i].g) + "," + Count(stops[i].b) + "]";
      }
      json += "]";
    }
    json += "}";
  }
  return json + "}";
}

std::string DashboardState::HistoryJson() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  std::string json =
    "{\"columns\":[\"time_s\",\"in_rate\",\"out_rate\",\"lost\",\"latency_p50_ms\","
    "\"latency_p99_ms\",\"psnr_db\",\"mbits\",\"target_mbits\",\"link_mbits\"],\"rows\":[";
  const StatusFigures * previous = nullptr;
  bool first = true;
  for (const StatusFigures & f : history_) {
    // Lost frames of the period: the growth of the count since the previous period.
    const uint64_t lost = previous && f.lost >= previous->lost ? f.lost - previous->lost : 0;
    json += first ? "[" : ",[";
    first = false;
    json += Number(f.time_s) + "," + Number(f.in_rate) + "," + Number(f.out_rate) + "," +
            Count(lost) + "," + Number(f.latency_p50_ms) + "," + Number(f.latency_p99_ms) + "," +
            Number(f.psnr_db) + "," + Number(f.mbits) + "," + Number(f.target_mbits) + "," +
            Number(f.link_mbits) + "]";
    // The pointer stays valid because history_ cannot change while mutex_ is held.
    previous = &f;
  }
  return json + "]}";
}

std::shared_ptr<const std::vector<uint8_t>> DashboardState::Picture(
  PictureKind kind, std::optional<uint64_t> id) const
{
  std::lock_guard<std::mutex> lock(mutex_);
  if (rendered_.empty()) {
    return nullptr;
  }
  // With no id, the newest set is used. prev(end()) is valid because the empty case has already
  // returned.
  auto found = id ? rendered_.find(*id) : std::prev(rendered_.end());
  if (found == rendered_.end()) {
    return nullptr;
  }
  const auto & set = found->second;
  // Aliasing: the JPEG stays valid as long as the caller holds it, even after eviction.
  return std::shared_ptr<const std::vector<uint8_t>>(set, &set->jpeg[static_cast<int>(kind)]);
}

}  // namespace kestrova_h264_tools
