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

#ifndef RCLCPP__SUBSCRIPTION_HPP_
#define RCLCPP__SUBSCRIPTION_HPP_

#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "rclcpp/any_subscription_callback.hpp"
#include "rclcpp/detail/topic_statistics.hpp"
#include "rclcpp/macros.hpp"
#include "rclcpp/message_info.hpp"
#include "rclcpp/qos.hpp"
#include "rclcpp/subscription_base.hpp"
#include "rclcpp/subscription_options.hpp"
#include "rclcpp/type_adapter.hpp"
#include "rosidl_typesupport_introspection_cpp/message_type_support_decl.hpp"

namespace rclcpp
{

/// A subscription to messages of type MessageT: a ROS message type, or a TypeAdapter whose
/// custom type the callback may take while the ROS message type comes over the wire.
template <typename MessageT, typename AllocatorT = std::allocator<void>>
class Subscription : public SubscriptionBase
{
public:
  /// The adapter's custom type (MessageT itself for a ROS message type).
  using SubscribedType = detail::custom_type_t<MessageT>;
  /// The message type on the wire.
  using ROSMessageType = detail::ros_message_type_t<MessageT>;

  RCLCPP_SMART_PTR_DEFINITIONS(Subscription<MessageT, AllocatorT>)

  template <typename CallbackT>
  Subscription(
    rclcpp::node_interfaces::NodeBaseInterface * node_base, const std::string & topic_name,
    const rclcpp::QoS & qos, CallbackT && callback,
    const rclcpp::SubscriptionOptionsWithAllocator<AllocatorT> & options =
      rclcpp::SubscriptionOptionsWithAllocator<AllocatorT>(),
    std::shared_ptr<detail::TopicStatistics> topic_statistics = nullptr)
  : SubscriptionBase(
      node_base, topic_name,
      rosidl_typesupport_introspection_cpp::get_message_type_support_handle<ROSMessageType>(), qos,
      options.require_unique_network_flow_endpoints, options.content_filter_options),
    callback_(std::forward<CallbackT>(callback)),
    topic_statistics_(std::move(topic_statistics))
  {
  }

  /// Takes the next message without running the callback.
  /// \return false when no message was there.
  bool take(ROSMessageType & message_out, rclcpp::MessageInfo & message_info_out)
  {
    return take_type_erased(&message_out, message_info_out);
  }

  /// Takes the next message and converts it to the adapter's custom type (adapted types only).
  template <typename T>
  std::enable_if_t<
    detail::is_adapted_v<MessageT> && std::is_same_v<T, SubscribedType> &&
      !std::is_same_v<T, ROSMessageType>,
    bool>
  take(T & message_out, rclcpp::MessageInfo & message_info_out)
  {
    ROSMessageType ros_message;
    if (!take_type_erased(&ros_message, message_info_out)) {
      return false;
    }
    TypeAdapter<MessageT>::convert_to_custom(ros_message, message_out);
    return true;
  }

  std::shared_ptr<void> create_message() override { return std::make_shared<ROSMessageType>(); }

  /// Runs the callback with a message the caller took; the callback gets a copy unless it only
  /// reads the message.
  void handle_message(
    std::shared_ptr<void> & message, const rclcpp::MessageInfo & message_info) override
  {
    const auto & typed = *std::static_pointer_cast<ROSMessageType>(message);
    record_statistics(typed);
    if (callback_.takes_const_ref()) {
      callback_.dispatch(typed, message_info);
    } else {
      callback_.dispatch(std::make_unique<ROSMessageType>(typed), message_info);
    }
  }

  bool take_and_dispatch() override
  {
    rclcpp::MessageInfo info;
    if (callback_.takes_const_ref()) {
      // One message object serves the callbacks, so large sequences keep their storage. A
      // multi-threaded executor may run this subscription on two threads at once (reentrant
      // group); the second one then takes into a message of its own.
      std::unique_ptr<ROSMessageType> message;
      {
        std::lock_guard<std::mutex> lock(reused_message_mutex_);
        message = std::move(reused_message_);
      }
      if (!message) {
        message = std::make_unique<ROSMessageType>();
      }
      const bool taken = take_message(message.get(), &info.get_rmw_message_info());
      if (taken) {
        record_statistics(*message);
        callback_.dispatch(static_cast<const ROSMessageType &>(*message), info);
      }
      std::lock_guard<std::mutex> lock(reused_message_mutex_);
      if (!reused_message_) {
        reused_message_ = std::move(message);
      }
      return taken;
    }
    auto message = std::make_unique<ROSMessageType>();
    if (!take_message(message.get(), &info.get_rmw_message_info())) {
      return false;
    }
    record_statistics(*message);
    callback_.dispatch(std::move(message), info);
    return true;
  }

private:
  void record_statistics(const ROSMessageType & message)
  {
    if (topic_statistics_) {
      topic_statistics_->on_message(detail::header_stamp_ns(message), detail::system_now_ns());
    }
  }

  AnySubscriptionCallback<MessageT, AllocatorT> callback_;
  std::shared_ptr<detail::TopicStatistics> topic_statistics_;
  std::mutex reused_message_mutex_;
  std::unique_ptr<ROSMessageType> reused_message_;
};

}  // namespace rclcpp

#endif  // RCLCPP__SUBSCRIPTION_HPP_
