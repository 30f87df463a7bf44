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

// What a new participant receives over UDP is held back until it can process it. Fast DDS 2.9
// sends a participant's first announcement before it attaches its message receivers to its
// sockets and drops whatever arrives in between; running participants answer that announcement
// within a millisecond, so their answer was lost and the newcomer matched them only at their
// next announcement (a third of a second to three seconds later, or 8 s with Cyclone DDS).
// Shared memory is not held: holding its listener threads made matching later still.

#ifndef RCLCPP__DDS_RECEIVE_GATE_HPP_
#define RCLCPP__DDS_RECEIVE_GATE_HPP_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace rclcpp
{
namespace detail
{

/// Closed when made; the transports' receive threads wait in `pass` until `open` (or until
/// `max_hold` has passed, so that a participant that never opens it still works).
class ReceiveGate
{
public:
  explicit ReceiveGate(std::chrono::milliseconds max_hold);

  /// Lets every waiting and later datagram through. Idempotent.
  void open();

  /// Returns once the gate is open or `max_hold` has passed since it was made.
  void pass();

  bool is_open() const { return open_.load(std::memory_order_acquire); }

private:
  const std::chrono::steady_clock::time_point deadline_;
  std::atomic<bool> open_{false};
  std::mutex mutex_;
  std::condition_variable opened_;
};

/// How long a gate may hold a participant's input at most: creating a participant takes a few
/// milliseconds; far longer means something went wrong and holding on would only add to it.
constexpr std::chrono::milliseconds kMaxReceiveHold{1000};

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP__DDS_RECEIVE_GATE_HPP_
