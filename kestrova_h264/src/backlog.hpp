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

// The backlog of a program whose coder has just started: the first frames of a new pipeline
// take longer than the stream's frame period, and a subscription queue of ten would overflow
// meanwhile. While a program catches up, it takes what waits in its subscription's queue into
// this backlog (the QoS stays as it is) and works through it in order of arrival, from a timer
// whose steps leave room for the node's other callbacks (feedback, reports).
// Header-only, shared by encode_all_app and decode_all_app.

#ifndef BACKLOG_HPP_
#define BACKLOG_HPP_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <utility>

#include "rclcpp/rclcpp.hpp"

namespace kestrova_h264
{

/// How often a coder whose pipeline starts looks at its subscription's queue, and how long one
/// step of a catch-up works before the executor runs the node's other callbacks.
constexpr std::chrono::milliseconds kTakeInterval{5};
/// A new pipeline catches up within this time, or it is slower than the stream itself: then the
/// backlog goes back to what the subscription's queue holds (kQueueDepth, the programs' QoS
/// depth), so that a slow coder keeps the latency of that queue rather than of a long backlog.
constexpr std::chrono::seconds kCatchUpTime{3};
constexpr std::size_t kQueueDepth = 10;

template <typename MessageT>
class Backlog
{
public:
  using MessagePtr = std::shared_ptr<MessageT>;
  using Clock = std::chrono::steady_clock;

  /// At most `max_messages` messages and `max_bytes` bytes (as `bytes_of` counts them) wait;
  /// beyond that the oldest go, as they would from a full queue.
  Backlog(
    std::size_t max_messages, std::size_t max_bytes,
    std::function<std::size_t(const MessageT &)> bytes_of)
  : max_messages_(max_messages), max_bytes_(max_bytes), bytes_of_(std::move(bytes_of))
  {
  }

  /// Takes every message that waits in `subscription`'s queue, calling `on_taken` for each as
  /// it is taken. Returns how many older messages were dropped to stay within the bounds.
  std::size_t TakeQueued(
    rclcpp::Subscription<MessageT> & subscription,
    const std::function<void(const MessageT &)> & on_taken)
  {
    std::size_t dropped = 0;
    rclcpp::MessageInfo info;
    for (;;) {
      auto taken = std::make_shared<MessageT>();
      if (!subscription.take(*taken, info)) {
        return dropped;
      }
      if (on_taken) {
        on_taken(*taken);
      }
      dropped += Add(std::move(taken));
    }
  }

  /// Puts a message that has just arrived behind the waiting ones. Returns how many older
  /// messages were dropped to stay within the bounds.
  std::size_t Add(MessagePtr message)
  {
    std::size_t dropped = 0;
    bytes_ += bytes_of_(*message);
    waiting_.push_back(std::move(message));
    while (waiting_.size() > max_messages_ || bytes_ > max_bytes_) {
      DropOldest();
      ++dropped;
    }
    return dropped;
  }

  /// The oldest waiting message, taken out of the backlog; null when none waits.
  MessagePtr Next()
  {
    if (waiting_.empty()) {
      return nullptr;
    }
    MessagePtr next = std::move(waiting_.front());
    waiting_.pop_front();
    bytes_ -= bytes_of_(*next);
    return next;
  }

  /// Drops the oldest messages until at most `keep` wait; returns how many went.
  std::size_t Trim(std::size_t keep)
  {
    std::size_t dropped = 0;
    while (waiting_.size() > keep) {
      DropOldest();
      ++dropped;
    }
    return dropped;
  }

  /// A new pipeline has started: from now on `node` works through the backlog with a timer,
  /// one message at a time (`process`), in steps of about kTakeInterval, and the executor
  /// runs the node's other callbacks (a keyframe request, a receiver report) in between.
  /// Before each message, `take` moves what waits in the subscription's queue into the
  /// backlog: a step of a starting coder can take longer than a frame period, and one message
  /// a step would let the queue overflow. Messages that the subscription's callback gets
  /// meanwhile go behind the waiting ones (`CatchingUp`). When kCatchUpTime is over first, the
  /// backlog is cut to kQueueDepth (what the queue would hold), `on_cut` is told how many went,
  /// and the rest is processed at once. `process` may start another catch-up (a restarted
  /// pipeline), which continues this one.
  void StartCatchUp(
    rclcpp::Node & node, std::function<void()> take,
    std::function<void(const MessagePtr &)> process, std::function<void(std::size_t)> on_cut)
  {
    catch_up_until_ = Clock::now() + kCatchUpTime;
    take_ = std::move(take);
    process_ = std::move(process);
    on_cut_ = std::move(on_cut);
    if (!catching_up_) {
      catching_up_ = true;
      // A timer that has been cancelled is not running now: replacing it is safe.
      timer_ = node.create_wall_timer(kTakeInterval, [this] { Step(); });
    }
  }

  /// True while a catch-up works through the backlog: an arriving message waits its turn.
  bool CatchingUp() const { return catching_up_; }

  std::size_t Size() const { return waiting_.size(); }
  std::uint64_t DroppedTotal() const { return dropped_total_; }

private:
  void DropOldest()
  {
    bytes_ -= bytes_of_(*waiting_.front());
    waiting_.pop_front();
    ++dropped_total_;
  }

  // One tick of a catch-up's timer: waiting messages for at most one tick's time, so that the
  // executor serves the node's subscriptions and timers in between.
  void Step()
  {
    const auto tick = Clock::now();
    auto now = tick;
    while (catching_up_ && now - tick < kTakeInterval) {
      if (now >= catch_up_until_) {
        Finish();
        return;
      }
      take_();
      const MessagePtr next = Next();
      if (!next) {
        Stop();
        return;
      }
      process_(next);
      now = Clock::now();
    }
  }

  // The catch-up time is over: what the queue would not have held goes, the rest is processed
  // now, and arriving messages are processed as they come again.
  void Finish()
  {
    Stop();
    const std::size_t cut = Trim(kQueueDepth);
    if (cut > 0 && on_cut_) {
      on_cut_(cut);
    }
    // Processing may start a new catch-up, which then takes the rest over.
    while (!catching_up_) {
      const MessagePtr next = Next();
      if (!next) {
        break;
      }
      process_(next);
    }
  }

  void Stop()
  {
    catching_up_ = false;
    if (timer_) {
      timer_->cancel();
    }
  }

  std::size_t max_messages_;
  std::size_t max_bytes_;
  std::function<std::size_t(const MessageT &)> bytes_of_;
  std::deque<MessagePtr> waiting_;
  std::size_t bytes_ = 0;
  std::uint64_t dropped_total_ = 0;
  bool catching_up_ = false;
  Clock::time_point catch_up_until_;
  std::function<void()> take_;
  std::function<void(const MessagePtr &)> process_;
  std::function<void(std::size_t)> on_cut_;
  rclcpp::TimerBase::SharedPtr timer_;
};

/// Runs `make` (the construction of a coder: parsing and starting its pipeline) on a thread of
/// its own and `while_waiting` on this one every `interval` until it is done, so that the
/// subscription's queue is looked after meanwhile. Returns what `make` returned; an exception
/// of `make` is thrown here.
template <typename MakeT>
auto MakeWhileTaking(
  MakeT make, std::chrono::milliseconds interval, const std::function<void()> & while_waiting)
{
  auto made = std::async(std::launch::async, std::move(make));
  while (made.wait_for(interval) != std::future_status::ready) {
    while_waiting();
  }
  return made.get();
}

}  // namespace kestrova_h264

#endif  // BACKLOG_HPP_
