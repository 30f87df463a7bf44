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

// Serialization of ROS messages inside Fast DDS, and the DDS names of ROS types.

#include "dds_message_type.hpp"

#include <exception>
#include <string>

#include "rclcpp/detail/cdr.hpp"
#include "rclcpp/detail/dds.hpp"

namespace rclcpp
{
namespace detail
{

namespace rtps = eprosima::fastrtps::rtps;

namespace
{
// Initial payload size of a sample; payloads grow to the largest message seen.
constexpr uint32_t kInitialPayloadSize = 1024u;
}  // namespace

MessageType::MessageType(const rosidl_message_type_support_t * type_support)
: type_support_(type_support)
{
  setName(dds_type_name(type_support).c_str());
  m_typeSize = kInitialPayloadSize;
  m_isGetKeyDefined = false;
  // ROS 2 matches on the type name alone.
  auto_fill_type_object(false);
  auto_fill_type_information(false);
}

bool MessageType::serialize(void * data, rtps::SerializedPayload_t * payload)
{
  auto * ref = static_cast<SampleRef *>(data);
  try {
    payload->length = static_cast<uint32_t>(
      cdr_serialize(type_support_, ref->message_in, payload->data, payload->max_size));
    payload->encapsulation = CDR_LE;
    return true;
  } catch (const std::exception & e) {
    ref->error = e.what();
    return false;
  }
}

bool MessageType::deserialize(rtps::SerializedPayload_t * payload, void * data)
{
  auto * ref = static_cast<SampleRef *>(data);
  if (ref->message_out == nullptr) {
    return false;
  }
  try {
    cdr_deserialize(type_support_, payload->data, payload->length, ref->message_out);
    return true;
  } catch (const std::exception & e) {
    ref->error = e.what();
    return false;
  }
}

std::function<uint32_t()> MessageType::getSerializedSizeProvider(void * data)
{
  auto * ref = static_cast<SampleRef *>(data);
  return [this, ref]() -> uint32_t {
    try {
      return static_cast<uint32_t>(cdr_serialized_size(type_support_, ref->message_in));
    } catch (const std::exception & e) {
      ref->error = e.what();
      return 0u;
    }
  };
}

void * MessageType::createData()
{
  return new SampleRef();
}

void MessageType::deleteData(void * data)
{
  delete static_cast<SampleRef *>(data);
}

bool MessageType::getKey(void *, rtps::InstanceHandle_t *, bool)
{
  return false;
}

std::string dds_type_name(const rosidl_message_type_support_t * type_support)
{
  const auto * members = message_members(type_support);
  return std::string(members->message_namespace_) + "::dds_::" + members->message_name_ + "_";
}

}  // namespace detail
}  // namespace rclcpp
