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
// this backlog (the QoS stays as it is) and works through it in order of arrival. Header-only,
// shared by encode_all_app and decode_all_app.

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

/// How often a coder whose pipeline starts looks at its subscription's queue.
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
      bytes_ += bytes_of_(*taken);
      waiting_.push_back(std::move(taken));
      while (waiting_.size() > max_messages_ || bytes_ > max_bytes_) {
        bytes_ -= bytes_of_(*waiting_.front());
        waiting_.pop_front();
        ++dropped;
        ++dropped_total_;
      }
    }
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
      bytes_ -= bytes_of_(*waiting_.front());
      waiting_.pop_front();
      ++dropped;
      ++dropped_total_;
    }
    return dropped;
  }

  /// Starts a catch-up of at most `limit` (a new pipeline has started).
  void StartCatchUp(std::chrono::steady_clock::duration limit)
  {
    catching_up_ = true;
    catch_up_until_ = std::chrono::steady_clock::now() + limit;
  }

  /// After a callback's own message: while catching up, takes what queued up (`take`) and
  /// processes the oldest waiting message (`process`), again and again until nothing waits.
  /// When the catch-up time is over first, the backlog is cut to `depth` (what the queue would
  /// hold) and the rest processed. `process` may start another catch-up (a restarted
  /// pipeline), which the next callback continues. Returns how many were cut.
  std::size_t WorkThrough(
    std::size_t depth, const std::function<void()> & take,
    const std::function<void(const MessagePtr &)> & process)
  {
    std::size_t cut = 0;
    while (catching_up_) {
      if (std::chrono::steady_clock::now() >= catch_up_until_) {
        catching_up_ = false;
        cut = Trim(depth);
        break;
      }
      take();
      const MessagePtr next = Next();
      if (!next) {
        catching_up_ = false;
        break;
      }
      process(next);
    }
    while (!catching_up_) {
      const MessagePtr next = Next();
      if (!next) {
        break;
      }
      process(next);
    }
    return cut;
  }

  std::size_t Size() const { return waiting_.size(); }
  std::uint64_t DroppedTotal() const { return dropped_total_; }

private:
  std::size_t max_messages_;
  std::size_t max_bytes_;
  std::function<std::size_t(const MessageT &)> bytes_of_;
  std::deque<MessagePtr> waiting_;
  std::size_t bytes_ = 0;
  std::uint64_t dropped_total_ = 0;
  bool catching_up_ = false;
  std::chrono::steady_clock::time_point catch_up_until_;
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
