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

// How both programs wait for the one sample of a frame they push into their coder: the ready
// count is reset, the frame pushed, and the wait ends as soon as the sample is there or the
// pipeline has failed; a frame whose sample did not come in time is given up, so that it is
// never taken for a later one, and such late samples are reported. Header-only, shared by
// encode_all_app and decode_all_app.

#ifndef FRAME_WAIT_HPP_
#define FRAME_WAIT_HPP_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "rclcpp/rclcpp.hpp"

namespace kestrova_h264
{

/// How the wait for a pushed frame ended.
enum class FrameWait {
  kReady,     ///< exactly one sample of the frame is in the hand-off
  kFailed,    ///< the pipeline failed first
  kTimedOut,  ///< neither within the bound (no sample, or more than one)
};

/// The end of one wait.
struct FrameWaitResult
{
  FrameWait outcome;
  /// The hand-off's ready count when the wait ended (for the timeout log line).
  int cv_ready;
  /// Holds the hand-off mutex when the frame is ready, so that the caller reads the handed-over
  /// bytes whole; released otherwise.
  std::unique_lock<std::mutex> lock;
};

/// Resets `cv_ready` to 0 under `mtx` (a late sample of an earlier frame may have counted),
/// pushes `size` bytes into `coder` (a VideoEncoder or VideoDecoder; read in place while
/// `owner`, when given, keeps them alive) and waits up to `bound`
/// for `cv_ready` to be 1 or for the pipeline to fail. When the frame is not ready, it is
/// abandoned under `mtx`: its sample, should it still come, is counted as late.
/// Work to do at intervals while a wait goes on (none when `work` is empty); it runs without
/// the hand-off mutex.
struct WhileWaiting
{
  std::chrono::milliseconds interval{0};
  std::function<void()> work;
};

template <typename Coder>
FrameWaitResult PushAndWaitForFrame(
  Coder & coder, const std::uint8_t * data, std::uint32_t size, std::mutex & mtx,
  std::condition_variable & cv, int & cv_ready, std::chrono::milliseconds bound,
  const WhileWaiting & while_waiting = {}, std::shared_ptr<const void> owner = nullptr)
{
  {
    std::lock_guard<std::mutex> lock(mtx);
    cv_ready = 0;
  }
  coder.PushFrame(data, size, std::move(owner));

  std::unique_lock<std::mutex> lock(mtx);
  // Returns as soon as the frame is there, or the pipeline has failed.
  const auto done = [&] { return cv_ready == 1 || coder.Failed(); };
  const auto deadline = std::chrono::steady_clock::now() + bound;
  if (while_waiting.work) {
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      cv.wait_for(lock, while_waiting.interval, done);
      if (!done()) {
        lock.unlock();
        while_waiting.work();
        lock.lock();
      }
    }
  }
  const bool ready = cv.wait_until(lock, deadline, done) && cv_ready == 1;
  if (ready) {
    return {FrameWait::kReady, cv_ready, std::move(lock)};
  }
  coder.AbandonFrame();
  const int count = cv_ready;
  lock.unlock();
  return {coder.Failed() ? FrameWait::kFailed : FrameWait::kTimedOut, count, std::move(lock)};
}

/// Logs at INFO on `node`, at most once every `period_ms`, how many samples of `coder` came after
/// their wait had ended ("<count> <what> came after ..."), when that count has grown beyond
/// `*reported`; `*reported` then follows it.
template <typename Coder>
void ReportLateSamples(
  rclcpp::Node & node, const Coder & coder, const char * what, std::uint64_t * reported,
  int period_ms)
{
  const std::uint64_t late = coder.LateSamples();
  if (late > *reported) {
    RCLCPP_INFO_THROTTLE(
      node.get_logger(), *node.get_clock(), period_ms,
      "%llu %s came after their wait had ended and were dropped",
      static_cast<unsigned long long>(late), what);  // NOLINT(runtime/int)
    *reported = late;
  }
}

}  // namespace kestrova_h264

#endif  // FRAME_WAIT_HPP_
