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

// The gate in front of a new participant's UDP input (dds_receive_gate.hpp).

#include "dds_receive_gate.hpp"

namespace rclcpp
{
namespace detail
{

ReceiveGate::ReceiveGate(std::chrono::milliseconds max_hold)
: deadline_(std::chrono::steady_clock::now() + max_hold)
{
}

void ReceiveGate::open()
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    open_.store(true, std::memory_order_release);
  }
  opened_.notify_all();
}

void ReceiveGate::pass()
{
  if (is_open()) {
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  opened_.wait_until(lock, deadline_, [this] { return is_open(); });
}

}  // namespace detail
}  // namespace rclcpp
