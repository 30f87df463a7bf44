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

// LinkController, BitrateAdapter and KeyFrameRequests (kestrova_h264/rate_controller.hpp): the
// congestion control that an encoder runs on its decoders' reports.

#include "kestrova_h264/rate_controller.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrova_h264
{

namespace
{

constexpr double kNsPerS = 1e9;
// Reports whose arrival rate is averaged for the growth ceiling: long enough to cover a keyframe
// and the frames queued behind it, short enough to see a new link rate within a step.
constexpr std::int64_t kRateWindowNs = 500'000'000;
// Reports kept for the arrival rate since a queue began to build: a link that repairs a loss
// stalls for a few hundred milliseconds and then delivers in a burst, so the rate is taken over
// the whole time the queue has been building, up to this long.
constexpr std::int64_t kQueueRateWindowNs = 2'000'000'000;
// A queue must persist and grow over the reports of this span (two reports) to count: a single
// large frame (a keyframe) delays the frames behind it, but the next report sees that delay
// shrink.
constexpr std::int64_t kPersistNs = 150'000'000;
// Queuing delay (ms) above which a growing queue is overuse, above which a queue that does not
// drain is overuse, and below which the link is taken as free.
constexpr double kGrowingQueueMs = 40.0;
constexpr double kStandingQueueMs = 150.0;
constexpr double kFreeQueueMs = 20.0;
// Loss fractions: above the first the rate holds, above the second it is cut.
constexpr double kLossHold = 0.02;
constexpr double kLossCut = 0.10;
// Decreases are at least this far apart, so that the effect of one is seen before the next;
// a standing queue that does not grow is cut at most once per second.
constexpr std::int64_t kDecreaseGapNs = 300'000'000;
constexpr std::int64_t kStandingGapNs = 1'000'000'000;
// Growth per second near the rate of the last overuse, and far from it (or long after it).
constexpr double kSlowGrowth = 0.12;
constexpr double kFastGrowth = 0.30;
// A cut goes to this fraction of the arrival rate; while the queue drains, the rate is lower
// still, by the queue's length over kDrainSpanMs (down to kDeepestDrain), so that it drains
// within about half a second and the rate is back at the cut as soon as it has.
constexpr double kBackOff = 0.85;
constexpr double kDrainSpanMs = 500.0;
constexpr double kDeepestDrain = 0.3;
constexpr std::int64_t kDrainMemoryNs = 5'000'000'000;
constexpr std::int64_t kOveruseMemoryNs = 5'000'000'000;
constexpr std::int64_t kLinkRateMemoryNs = 10'000'000'000;
// Reports kept for the windows, whatever their rate.
constexpr std::size_t kMaxReceived = 256;

bool Plausible(const LinkReport & report)
{
  return std::isfinite(report.interval) && report.interval > 0.0 && report.interval <= 60.0 &&
         std::isfinite(report.queuing_delay) && report.queuing_delay >= 0.0 &&
         report.queuing_delay <= 600'000.0 && std::isfinite(report.delay_gradient) &&
         std::fabs(report.delay_gradient) <= 1e7 && report.interval_frames <= 1'000'000 &&
         report.interval_missing <= 1'000'000 &&
         8.0 * static_cast<double>(report.interval_bytes) / report.interval <= 1e11;
}

double Loss(const LinkReport & report)
{
  const std::uint64_t frames =
    std::uint64_t{report.interval_frames} + std::uint64_t{report.interval_missing};
  return frames > 0 ? static_cast<double>(report.interval_missing) / frames : 0.0;
}

}  // namespace

LinkController::LinkController(const RateLimits & limits)
: limits_(limits), estimate_(std::clamp(limits.start_bps, limits.min_bps, limits.max_bps))
{
}

double LinkController::receive_rate() const
{
  return RateSince(last_update_ns_ - kRateWindowNs);
}

double LinkController::RateSince(std::int64_t since_ns) const
{
  double seconds = 0.0;
  double bits = 0.0;
  for (const Received & received : received_) {
    if (received.at_ns >= since_ns) {
      seconds += received.interval;
      bits += 8.0 * static_cast<double>(received.bytes);
    }
  }
  return seconds > 0.0 ? bits / seconds : 0.0;
}

double LinkController::link_rate(std::int64_t now_ns) const
{
  if (decreased_ && now_ns - last_decrease_ns_ <= kLinkRateMemoryNs && overuse_rate_ > 0.0) {
    return overuse_rate_;
  }
  return receive_rate();
}

LinkController::Signal LinkController::Classify(const LinkReport & report) const
{
  // The queue that persists: the lowest queuing delay of the recent reports (this one
  // included), and whether the delay grows over them.
  double persistent = report.queuing_delay;
  double gradient = report.delay_gradient;
  for (const Persist & recent : recent_) {
    persistent = std::min(persistent, recent.queuing_delay);
    gradient = std::min(gradient, recent.delay_gradient);
  }
  const double loss = Loss(report);

  if (loss > kLossCut) {
    return Signal::kOveruse;
  }
  if (persistent > kGrowingQueueMs && gradient > 0.0 && !recent_.empty()) {
    return Signal::kOveruse;
  }
  if (persistent > kStandingQueueMs && !recent_.empty()) {
    return Signal::kStandingQueue;
  }
  // Any queue, even one that a single large frame left, or some loss: no growth.
  if (report.queuing_delay > kFreeQueueMs || loss > kLossHold) {
    return Signal::kHold;
  }
  return Signal::kNormal;
}

void LinkController::Decrease(const LinkReport & report, bool by_loss, std::int64_t now_ns)
{
  // What arrived since the queue began to build (the link's rate, without the rate before a
  // step down), over two reports at least.
  const double arrived = RateSince(std::min(queue_since_ns_ + 1, now_ns - kPersistNs));
  if (by_loss) {
    // Loss without a queue (a lossy radio link, a reader that falls behind): in proportion.
    estimate_ *= 1.0 - 0.5 * Loss(report);
  } else {
    // Below what arrives, never above the current estimate; the queue that built up drains
    // through the drain factor (see estimate()).
    estimate_ = std::min(estimate_, arrived > 0.0 ? arrived * kBackOff : estimate_ * kBackOff);
  }
  overuse_rate_ = arrived;
  last_decrease_ns_ = now_ns;
  decreased_ = true;
}

void LinkController::Increase(double seconds, std::int64_t now_ns)
{
  const bool near_overuse =
    decreased_ && now_ns - last_decrease_ns_ <= kOveruseMemoryNs && estimate_ < 1.2 * overuse_rate_;
  const double growth = near_overuse ? kSlowGrowth : kFastGrowth;
  const double grown = estimate_ * std::pow(1.0 + growth, seconds);
  // An encoder that sends less than its target gets no credit beyond half again what it sends.
  const double arrived = receive_rate();
  const double ceiling = arrived > 0.0 ? 1.5 * arrived + 100e3 : grown;
  if (estimate_ < ceiling) {
    estimate_ = std::min(grown, ceiling);
  }
}

bool LinkController::Update(const LinkReport & report, std::int64_t now_ns)
{
  if (!Plausible(report)) {
    return false;
  }
  // Time passes on the encoder's clock: a flood of reports does not make the rate grow faster.
  const double seconds =
    updated_ ? std::clamp((now_ns - last_update_ns_) / kNsPerS, 0.0, 0.5) : 0.0;
  last_update_ns_ = now_ns;
  updated_ = true;

  received_.push_back({now_ns, report.interval, report.interval_bytes});
  while (received_.size() > kMaxReceived ||
         (!received_.empty() && received_.front().at_ns < now_ns - kQueueRateWindowNs)) {
    received_.pop_front();
  }

  while (recent_.size() >= kMaxReceived ||
         (!recent_.empty() && recent_.front().at_ns < now_ns - kPersistNs)) {
    recent_.pop_front();
  }
  if (report.queuing_delay <= kFreeQueueMs) {
    queue_since_ns_ = now_ns;
  }
  const Signal signal = Classify(report);
  recent_.push_back({now_ns, report.queuing_delay, report.delay_gradient});

  const std::int64_t since_decrease = decreased_ ? now_ns - last_decrease_ns_ : kStandingGapNs;
  switch (signal) {
    case Signal::kOveruse:
      if (since_decrease >= kDecreaseGapNs) {
        Decrease(report, report.queuing_delay <= kFreeQueueMs, now_ns);
      }
      break;
    case Signal::kStandingQueue:
      if (since_decrease >= kStandingGapNs) {
        Decrease(report, false, now_ns);
      }
      break;
    case Signal::kHold:
      break;
    case Signal::kNormal:
      Increase(seconds, now_ns);
      break;
  }
  estimate_ = std::clamp(estimate_, limits_.min_bps, limits_.max_bps);
  drain_ = 1.0;
  if (decreased_ && now_ns - last_decrease_ns_ <= kDrainMemoryNs) {
    drain_ = std::clamp(1.0 - report.queuing_delay / kDrainSpanMs, kDeepestDrain, 1.0);
  }
  return true;
}

BitrateAdapter::BitrateAdapter(
  const RateLimits & limits, std::int64_t expiry_ns, std::size_t max_decoders)
: limits_(limits),
  expiry_ns_(expiry_ns),
  max_decoders_(std::max<std::size_t>(max_decoders, 1)),
  target_(std::clamp(limits.start_bps, limits.min_bps, limits.max_bps))
{
}

void BitrateAdapter::Expire(std::int64_t now_ns)
{
  for (auto it = decoders_.begin(); it != decoders_.end();) {
    it = now_ns - it->second.heard_ns > expiry_ns_ ? decoders_.erase(it) : std::next(it);
  }
}

bool BitrateAdapter::OnReport(
  const std::string & decoder_id, const LinkReport & report, std::int64_t now_ns)
{
  auto it = decoders_.find(decoder_id);
  if (it == decoders_.end()) {
    Expire(now_ns);
    if (decoders_.size() >= max_decoders_) {
      auto oldest = std::min_element(decoders_.begin(), decoders_.end(), [](auto & a, auto & b) {
        return a.second.heard_ns < b.second.heard_ns;
      });
      decoders_.erase(oldest);
    }
    // A new decoder starts from the current target, not from the start value: joining does not
    // make the stream jump.
    RateLimits from_now = limits_;
    from_now.start_bps = target_;
    it = decoders_.emplace(decoder_id, Decoder{LinkController(from_now), now_ns}).first;
  }
  if (!it->second.controller.Update(report, now_ns)) {
    ++refused_;
    return false;
  }
  it->second.heard_ns = now_ns;
  return true;
}

double BitrateAdapter::Target(std::int64_t now_ns)
{
  Expire(now_ns);
  if (!decoders_.empty()) {
    double lowest = std::numeric_limits<double>::infinity();
    for (const auto & entry : decoders_) {
      lowest = std::min(lowest, entry.second.controller.estimate());
    }
    target_ = lowest;
  }
  target_ = std::clamp(target_, limits_.min_bps, limits_.max_bps);
  return target_;
}

double BitrateAdapter::LinkEstimate(std::int64_t now_ns)
{
  Expire(now_ns);
  double lowest = 0.0;
  for (const auto & entry : decoders_) {
    const double rate = entry.second.controller.link_rate(now_ns);
    if (rate > 0.0 && (lowest == 0.0 || rate < lowest)) {
      lowest = rate;
    }
  }
  return lowest;
}

std::size_t BitrateAdapter::Decoders(std::int64_t now_ns)
{
  Expire(now_ns);
  return decoders_.size();
}

KeyFrameRequests::KeyFrameRequests(std::int64_t min_interval_ns) : min_interval_ns_(min_interval_ns)
{
}

void KeyFrameRequests::Request(std::int64_t newest_stamp_ns)
{
  if (pending_ || (has_keyframe_ && newest_stamp_ns < last_keyframe_stamp_ns_)) {
    ++merged_;
    return;
  }
  pending_ = true;
}

bool KeyFrameRequests::Due(std::int64_t now_ns)
{
  if (!pending_ || (has_forced_ && now_ns - last_forced_ns_ < min_interval_ns_)) {
    return false;
  }
  pending_ = false;
  has_forced_ = true;
  last_forced_ns_ = now_ns;
  ++forced_;
  return true;
}

void KeyFrameRequests::KeyFrameSent(std::int64_t stamp_ns)
{
  has_keyframe_ = true;
  last_keyframe_stamp_ns_ = stamp_ns;
}

}  // namespace kestrova_h264
