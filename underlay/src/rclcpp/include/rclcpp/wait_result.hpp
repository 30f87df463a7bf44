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

#ifndef RCLCPP__WAIT_RESULT_HPP_
#define RCLCPP__WAIT_RESULT_HPP_

#include <stdexcept>

#include "rclcpp/wait_result_kind.hpp"

namespace rclcpp
{

/// The outcome of WaitSetTemplate::wait(): its kind and, when Ready, the wait set, whose
/// get_rcl_wait_set() tells which entities were ready.
template <class WaitSetT>
class WaitResult final
{
public:
  static WaitResult from_ready_wait_result_kind(WaitSetT & wait_set)
  {
    return WaitResult(WaitResultKind::Ready, &wait_set);
  }

  static WaitResult from_timeout_wait_result_kind()
  {
    return WaitResult(WaitResultKind::Timeout, nullptr);
  }

  static WaitResult from_empty_wait_result_kind()
  {
    return WaitResult(WaitResultKind::Empty, nullptr);
  }

  WaitResultKind kind() const { return kind_; }

  /// The wait set; throws std::runtime_error unless the result is Ready.
  const WaitSetT & get_wait_set() const
  {
    if (kind_ != WaitResultKind::Ready) {
      throw std::runtime_error("cannot access wait set when the result was not ready");
    }
    return *wait_set_;
  }

  /// The wait set; throws std::runtime_error unless the result is Ready.
  WaitSetT & get_wait_set()
  {
    if (kind_ != WaitResultKind::Ready) {
      throw std::runtime_error("cannot access wait set when the result was not ready");
    }
    return *wait_set_;
  }

private:
  WaitResult(WaitResultKind kind, WaitSetT * wait_set) : kind_(kind), wait_set_(wait_set) {}

  WaitResultKind kind_;
  WaitSetT * wait_set_;
};

}  // namespace rclcpp

#endif  // RCLCPP__WAIT_RESULT_HPP_
