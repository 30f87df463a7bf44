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

#ifndef RCLCPP__PUBLISHER_HPP_
#define RCLCPP__PUBLISHER_HPP_

#include <memory>
#include <string>
#include <type_traits>

#include "rclcpp/macros.hpp"
#include "rclcpp/publisher_base.hpp"
#include "rclcpp/publisher_options.hpp"
#include "rclcpp/qos.hpp"
#include "rclcpp/type_adapter.hpp"
#include "rosidl_typesupport_introspection_cpp/message_type_support_decl.hpp"

namespace rclcpp
{

/// A publisher of messages of type MessageT: a ROS message type, or a TypeAdapter whose custom
/// type user code publishes while the ROS message type goes on the wire.
template <typename MessageT, typename AllocatorT = std::allocator<void>>
class Publisher : public PublisherBase
{
public:
  /// The type publish() takes beside the ROS message: the adapter's custom type.
  using PublishedType = detail::custom_type_t<MessageT>;
  /// The message type on the wire.
  using ROSMessageType = detail::ros_message_type_t<MessageT>;
  using MessageAllocatorTraits = std::allocator_traits<
    typename std::allocator_traits<AllocatorT>::template rebind_alloc<PublishedType>>;
  using MessageAllocator = typename MessageAllocatorTraits::allocator_type;
  using MessageDeleter = std::default_delete<PublishedType>;

  RCLCPP_SMART_PTR_DEFINITIONS(Publisher<MessageT, AllocatorT>)

  Publisher(
    rclcpp::node_interfaces::NodeBaseInterface * node_base, const std::string & topic_name,
    const rclcpp::QoS & qos,
    const rclcpp::PublisherOptionsWithAllocator<AllocatorT> & options =
      rclcpp::PublisherOptionsWithAllocator<AllocatorT>())
  : PublisherBase(
      node_base, topic_name,
      rosidl_typesupport_introspection_cpp::get_message_type_support_handle<ROSMessageType>(), qos,
      options.require_unique_network_flow_endpoints)
  {
  }

  /// Sends a copy of the ROS message.
  void publish(const ROSMessageType & msg) { publish_message(&msg); }

  /// Sends the ROS message and frees it.
  template <typename Deleter>
  void publish(std::unique_ptr<ROSMessageType, Deleter> msg)
  {
    publish_message(msg.get());
  }

  /// Converts the custom message to the ROS message and sends it (adapted types only).
  template <typename T>
  std::enable_if_t<
    detail::is_adapted_v<MessageT> && std::is_same_v<T, PublishedType> &&
    !std::is_same_v<T, ROSMessageType>>
  publish(const T & msg)
  {
    ROSMessageType ros_msg;
    TypeAdapter<MessageT>::convert_to_ros_message(msg, ros_msg);
    publish_message(&ros_msg);
  }

  /// Converts the custom message to the ROS message, frees it and sends the ROS message
  /// (adapted types only).
  template <typename T, typename Deleter>
  std::enable_if_t<
    detail::is_adapted_v<MessageT> && std::is_same_v<T, PublishedType> &&
    !std::is_same_v<T, ROSMessageType>>
  publish(std::unique_ptr<T, Deleter> msg)
  {
    ROSMessageType ros_msg;
    TypeAdapter<MessageT>::convert_to_ros_message(*msg, ros_msg);
    msg.reset();
    publish_message(&ros_msg);
  }
};

}  // namespace rclcpp

#endif  // RCLCPP__PUBLISHER_HPP_
