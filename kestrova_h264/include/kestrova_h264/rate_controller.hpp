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

// The encoder's side of receiver reports: a congestion controller per decoder that turns its
// reports into the bitrate its link carries, the policy for several decoders of one stream, and
// the rate limit of keyframes asked for. Pure arithmetic without ROS or GStreamer.

#ifndef KESTROVA_H264__RATE_CONTROLLER_HPP_
#define KESTROVA_H264__RATE_CONTROLLER_HPP_

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <string>

namespace kestrova_h264
{

/// What the controller reads of one receiver report (see ReceiverReport).
struct LinkReport
{
  double interval = 0.0;  ///< seconds
  std::uint32_t interval_frames = 0;
  std::uint32_t interval_missing = 0;
  std::uint64_t interval_bytes = 0;
  double queuing_delay = 0.0;   ///< ms
  double delay_gradient = 0.0;  ///< ms per s
};

/// Bitrate bounds and start of a controller, in bit/s.
struct RateLimits
{
  double min_bps = 300e3;
  double max_bps = 20e6;
  double start_bps = 4e6;
};

/// Delay-based congestion control for one receiver, after WebRTC's Google Congestion Control:
/// a queue that builds up (queuing delay above a threshold while the delay still grows, or far
/// above it) or heavy loss is overuse, answered by a multiplicative decrease to below the rate
/// that actually arrived, low enough to drain the queue; a queue that drains holds the rate; a
/// link without a queue lets it grow, fast far from the last overuse and slowly near it. The
/// rate never grows beyond 1.5 times what arrives (an encoder that needs less is not given
/// credit it never used).
class LinkController
{
public:
  /// Starts at `limits.start_bps` clamped to the limits.
  explicit LinkController(const RateLimits & limits);

  /// Takes one report received at `now_ns` (the encoder's clock). A report with a value that
  /// is not a number, negative, or beyond any real link is refused: false, nothing changes.
  bool Update(const LinkReport & report, std::int64_t now_ns);

  /// The bitrate to send at for this receiver, bit/s, within the limits: the link's rate as
  /// estimated, lowered while a queue drains after a cut.
  double estimate() const { return std::max(limits_.min_bps, estimate_ * drain_); }
  /// The rate that arrived over the last half second, bit/s; 0 before reports covered any time.
  double receive_rate() const;
  /// The link's rate as measured: what arrived while a queue built up at the last overuse
  /// (within 10 s), else what arrives now; bit/s.
  double link_rate(std::int64_t now_ns) const;

private:
  enum class Signal { kOveruse, kStandingQueue, kHold, kNormal };
  // What the report and the recent ones say of the link.
  Signal Classify(const LinkReport & report) const;
  // Cuts the estimate below the arrival rate (a queue), or in proportion to the loss.
  void Decrease(const LinkReport & report, bool by_loss, std::int64_t now_ns);
  // The arrival rate of the reports received since `since_ns`; 0 when none covered any time.
  double RateSince(std::int64_t since_ns) const;
  // Lets the estimate grow for `seconds`.
  void Increase(double seconds, std::int64_t now_ns);

  RateLimits limits_;
  double estimate_;
  // Reports of the last 2 s: (arrival at the encoder, interval, bytes).
  struct Received
  {
    std::int64_t at_ns;
    double interval;
    std::uint64_t bytes;
  };
  std::deque<Received> received_;
  // Queue figures of the reports before this one within the persistence span.
  struct Persist
  {
    std::int64_t at_ns;
    double queuing_delay;
    double delay_gradient;
  };
  std::deque<Persist> recent_;
  std::int64_t last_update_ns_ = 0;
  bool updated_ = false;
  std::int64_t last_decrease_ns_ = 0;
  bool decreased_ = false;
  // Arrival rate at the last overuse: near it, the rate grows slowly.
  double overuse_rate_ = 0.0;
  // Since when the queue has been above the free level (the last report at or below it).
  std::int64_t queue_since_ns_ = 0;
  // Factor by which the rate stays below the estimate while the queue after a cut drains.
  double drain_ = 1.0;
};

/// The bitrate of an encoder with any number of decoders: each decoder has its own
/// LinkController, and the encoder follows the lowest estimate among the decoders heard from
/// within the expiry (2 s), so that the slowest link decides and every decoder keeps up. A
/// decoder that went silent stops counting after the expiry; with none left the target holds.
class BitrateAdapter
{
public:
  /// `expiry_ns`: how long a decoder counts after its last report; `max_decoders`: decoders
  /// kept at once (beyond, the one heard from longest ago is forgotten, so forged names cannot
  /// make the table grow).
  explicit BitrateAdapter(
    const RateLimits & limits, std::int64_t expiry_ns = 2'000'000'000,
    std::size_t max_decoders = 64);

  /// Takes a report of `decoder_id` received at `now_ns`; false when refused (see
  /// LinkController::Update).
  bool OnReport(const std::string & decoder_id, const LinkReport & report, std::int64_t now_ns);
  /// The bitrate to set now, bit/s, within the limits.
  double Target(std::int64_t now_ns);
  /// The lowest link rate (LinkController::link_rate) among the decoders counted now; 0 when
  /// none.
  double LinkEstimate(std::int64_t now_ns);
  /// Decoders counted now.
  std::size_t Decoders(std::int64_t now_ns);
  /// Reports refused so far.
  std::uint64_t refused() const { return refused_; }

private:
  void Expire(std::int64_t now_ns);

  RateLimits limits_;
  std::int64_t expiry_ns_;
  std::size_t max_decoders_;
  struct Decoder
  {
    LinkController controller;
    std::int64_t heard_ns;
  };
  std::map<std::string, Decoder> decoders_;
  double target_;
  std::uint64_t refused_ = 0;
};

/// Keyframes on request, at most one per interval (200 ms): a burst of requests (one loss seen
/// by many frames or decoders, or a flood) gives one keyframe. A request from a decoder whose
/// newest frame is older than the last keyframe is already being answered by that keyframe and
/// is not counted again. A request that comes too soon after a keyframe is kept and served as
/// soon as the interval has passed.
class KeyFrameRequests
{
public:
  explicit KeyFrameRequests(std::int64_t min_interval_ns = 200'000'000);

  /// A decoder asks for a keyframe; it has received frames up to header stamp
  /// `newest_stamp_ns` (sender's clock).
  void Request(std::int64_t newest_stamp_ns);
  /// Whether the next frame, encoded at `now_ns`, is to be forced to a keyframe; true at most
  /// once per interval, and it then counts as forced.
  bool Due(std::int64_t now_ns);
  /// The encoder put out a keyframe (forced or its own) for the image stamped `stamp_ns`.
  void KeyFrameSent(std::int64_t stamp_ns);

  /// Keyframes forced on request, and requests that found one pending, in flight or too soon.
  std::uint64_t forced() const { return forced_; }
  std::uint64_t merged() const { return merged_; }

private:
  std::int64_t min_interval_ns_;
  bool pending_ = false;
  bool has_forced_ = false;
  std::int64_t last_forced_ns_ = 0;
  bool has_keyframe_ = false;
  std::int64_t last_keyframe_stamp_ns_ = 0;
  std::uint64_t forced_ = 0;
  std::uint64_t merged_ = 0;
};

}  // namespace kestrova_h264

#endif  // KESTROVA_H264__RATE_CONTROLLER_HPP_
