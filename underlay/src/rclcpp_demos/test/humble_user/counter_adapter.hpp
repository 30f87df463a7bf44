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

// A count as user code keeps it (a plain struct) carried as std_msgs/Int32 on the wire.

#ifndef COUNTER_ADAPTER_HPP_
#define COUNTER_ADAPTER_HPP_

#include <cstdint>

#include "rclcpp/type_adapter.hpp"
#include "std_msgs/msg/int32.hpp"

struct Count
{
  int32_t value = 0;
};

template <>
struct rclcpp::TypeAdapter<Count, std_msgs::msg::Int32>
{
  using is_specialized = std::true_type;
  using custom_type = Count;
  using ros_message_type = std_msgs::msg::Int32;

  static void convert_to_ros_message(const custom_type & source, ros_message_type & destination)
  {
    destination.data = source.value;
  }

  static void convert_to_custom(const ros_message_type & source, custom_type & destination)
  {
    destination.value = source.data;
  }
};

RCLCPP_USING_CUSTOM_TYPE_AS_ROS_MESSAGE_TYPE(Count, std_msgs::msg::Int32);

#endif  // COUNTER_ADAPTER_HPP_
