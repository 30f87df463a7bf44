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

// The DDS side of a ROS message type: a Fast DDS TopicDataType that serializes with the
// generic CDR code straight into and out of the middleware's payload buffers.

#ifndef RCLCPP__DDS_MESSAGE_TYPE_HPP_
#define RCLCPP__DDS_MESSAGE_TYPE_HPP_

#include <fastdds/dds/topic/TopicDataType.hpp>

#include <cstdint>
#include <functional>
#include <string>

#include "rosidl_runtime_c/message_type_support_struct.h"

namespace rclcpp
{
namespace detail
{

/// What a writer or reader hands to the type: the message to serialize, or the message to
/// fill, and the reason it could not be done.
struct SampleRef
{
  const void * message_in = nullptr;
  void * message_out = nullptr;
  std::string error;
};

/// A DDS type for one ROS message type. No key: ROS topics are keyless. Samples are
/// SampleRef objects.
class MessageType : public eprosima::fastdds::dds::TopicDataType
{
public:
  explicit MessageType(const rosidl_message_type_support_t * type_support);

  bool serialize(void * data, eprosima::fastrtps::rtps::SerializedPayload_t * payload) override;
  bool deserialize(eprosima::fastrtps::rtps::SerializedPayload_t * payload, void * data) override;
  std::function<uint32_t()> getSerializedSizeProvider(void * data) override;
  void * createData() override;
  void deleteData(void * data) override;
  bool getKey(void *, eprosima::fastrtps::rtps::InstanceHandle_t *, bool) override;

  /// The introspection type support of the ROS message type.
  const rosidl_message_type_support_t * type_support() const { return type_support_; }

private:
  const rosidl_message_type_support_t * type_support_;
};

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP__DDS_MESSAGE_TYPE_HPP_
