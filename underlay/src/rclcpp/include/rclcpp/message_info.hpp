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

#ifndef RCLCPP__MESSAGE_INFO_HPP_
#define RCLCPP__MESSAGE_INFO_HPP_

// What the middleware tells about a message beside its content: when it was sent and received,
// and by which publisher. Subscriptions fill it on take().

#include "rmw/types.h"

namespace rclcpp
{

/// The middleware's information about one received message.
class MessageInfo
{
public:
  /// All zero: no timestamps, no publisher.
  MessageInfo() : rmw_message_info_() {}

  /// A copy of the middleware's information.
  explicit MessageInfo(const rmw_message_info_t & rmw_message_info)
  : rmw_message_info_(rmw_message_info)
  {
  }

  virtual ~MessageInfo() = default;

  const rmw_message_info_t & get_rmw_message_info() const { return rmw_message_info_; }

  rmw_message_info_t & get_rmw_message_info() { return rmw_message_info_; }

private:
  rmw_message_info_t rmw_message_info_;
};

}  // namespace rclcpp

#endif  // RCLCPP__MESSAGE_INFO_HPP_
