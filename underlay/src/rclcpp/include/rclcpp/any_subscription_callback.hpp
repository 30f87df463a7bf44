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

#ifndef RCLCPP__ANY_SUBSCRIPTION_CALLBACK_HPP_
#define RCLCPP__ANY_SUBSCRIPTION_CALLBACK_HPP_

// The callback of a subscription in any of Humble's forms: by const reference, unique pointer
// or shared pointer, with or without MessageInfo, of the ROS message type or, for a type
// adapter, of its custom type (converted from the received ROS message).

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "rclcpp/message_info.hpp"
#include "rclcpp/type_adapter.hpp"

namespace rclcpp
{

namespace detail
{

/// How a callback takes its message.
enum class CallbackForm { None, ConstRef, SharedConstPtr, SharedPtr, UniquePtr };

/// The first form, in Humble's order of preference, that the callable accepts for T (and, when
/// Info is MessageInfo, a second argument of const MessageInfo &).
template <typename CallableT, typename T, typename... Info>
constexpr CallbackForm callback_form()
{
  if constexpr (std::is_invocable_v<CallableT &, const T &, Info...>) {
    return CallbackForm::ConstRef;
  } else if constexpr (std::is_invocable_v<CallableT &, std::shared_ptr<const T>, Info...>) {
    return CallbackForm::SharedConstPtr;
  } else if constexpr (std::is_invocable_v<CallableT &, std::shared_ptr<T>, Info...>) {
    return CallbackForm::SharedPtr;
  } else if constexpr (std::is_invocable_v<CallableT &, std::unique_ptr<T>, Info...>) {
    return CallbackForm::UniquePtr;
  } else {
    return CallbackForm::None;
  }
}

/// Calls the callable with an owned message in the form F.
template <CallbackForm F, bool WithInfo, typename T, typename CallableT>
void invoke_callback(CallableT & callable, std::unique_ptr<T> message, const MessageInfo & info)
{
  auto call = [&](auto && argument) {
    if constexpr (WithInfo) {
      callable(std::forward<decltype(argument)>(argument), info);
    } else {
      (void)info;
      callable(std::forward<decltype(argument)>(argument));
    }
  };
  if constexpr (F == CallbackForm::ConstRef) {
    call(static_cast<const T &>(*message));
  } else if constexpr (F == CallbackForm::SharedConstPtr) {
    call(std::shared_ptr<const T>(std::move(message)));
  } else if constexpr (F == CallbackForm::SharedPtr) {
    call(std::shared_ptr<T>(std::move(message)));
  } else {
    call(std::move(message));
  }
}

}  // namespace detail

/// A subscription callback of MessageT (a ROS message type or a type adapter).
template <typename MessageT, typename AllocatorT = std::allocator<void>>
class AnySubscriptionCallback
{
public:
  using ROSMessageType = detail::ros_message_type_t<MessageT>;
  using SubscribedType = detail::custom_type_t<MessageT>;
  using OwningCallback = std::function<void(std::unique_ptr<ROSMessageType>, const MessageInfo &)>;
  using ConstRefCallback = std::function<void(const ROSMessageType &, const MessageInfo &)>;

  /// Picks the form from what the callable accepts: the ROS message type's forms first (const
  /// reference, shared pointer to const, shared pointer, unique pointer; each also with a
  /// MessageInfo), then the same forms of an adapter's custom type.
  template <typename CallbackT>
  explicit AnySubscriptionCallback(CallbackT && callback)
  {
    using C = std::decay_t<CallbackT>;
    auto shared = std::make_shared<C>(std::forward<CallbackT>(callback));
    if constexpr (takes<C, ROSMessageType, true>()) {
      bind<C, ROSMessageType, true>(shared);
    } else if constexpr (takes<C, ROSMessageType, false>()) {
      bind<C, ROSMessageType, false>(shared);
    } else if constexpr (takes<C, SubscribedType, true>()) {
      bind<C, SubscribedType, true>(shared);
    } else if constexpr (takes<C, SubscribedType, false>()) {
      bind<C, SubscribedType, false>(shared);
    } else {
      static_assert(
        takes<C, SubscribedType, false>(),
        "a subscription callback takes the message type T (the ROS message type, or the custom "
        "type of a type adapter) as const T &, std::unique_ptr<T>, std::shared_ptr<const T>, "
        "const std::shared_ptr<const T> & or std::shared_ptr<T>, optionally followed by "
        "const rclcpp::MessageInfo &");
    }
  }

  /// True when the callback only reads the message, so one message object can be reused.
  bool takes_const_ref() const { return static_cast<bool>(const_ref_); }

  /// Calls a callback that only reads the message (takes_const_ref()).
  void dispatch(const ROSMessageType & message, const MessageInfo & info) const
  {
    const_ref_(message, info);
  }

  /// Calls the callback, handing the message over.
  void dispatch(std::unique_ptr<ROSMessageType> message, const MessageInfo & info) const
  {
    if (const_ref_) {
      const_ref_(*message, info);
    } else {
      owning_(std::move(message), info);
    }
  }

private:
  template <typename C, typename T, bool WithInfo>
  static constexpr detail::CallbackForm form_for()
  {
    if constexpr (WithInfo) {
      return detail::callback_form<C, T, const MessageInfo &>();
    } else {
      return detail::callback_form<C, T>();
    }
  }

  template <typename C, typename T, bool WithInfo>
  static constexpr bool takes()
  {
    return form_for<C, T, WithInfo>() != detail::CallbackForm::None;
  }

  // Binds a callback that takes T (with a MessageInfo when WithInfo).
  template <typename C, typename T, bool WithInfo>
  void bind(const std::shared_ptr<C> & callable)
  {
    constexpr detail::CallbackForm form = form_for<C, T, WithInfo>();
    {
      if constexpr (std::is_same_v<T, ROSMessageType>) {
        owning_ = [callable](std::unique_ptr<ROSMessageType> message, const MessageInfo & info) {
          detail::invoke_callback<form, WithInfo>(*callable, std::move(message), info);
        };
        if constexpr (form == detail::CallbackForm::ConstRef) {
          const_ref_ = [callable](const ROSMessageType & message, const MessageInfo & info) {
            if constexpr (WithInfo) {
              (*callable)(message, info);
            } else {
              (void)info;
              (*callable)(message);
            }
          };
        }
      } else {
        // The custom type is made from the ROS message, then handed over in the callback's form.
        auto convert = [](const ROSMessageType & message) {
          auto custom = std::make_unique<SubscribedType>();
          TypeAdapter<MessageT>::convert_to_custom(message, *custom);
          return custom;
        };
        owning_ = [callable, convert](
                    std::unique_ptr<ROSMessageType> message, const MessageInfo & info) {
          detail::invoke_callback<form, WithInfo>(*callable, convert(*message), info);
        };
        const_ref_ = [callable, convert](const ROSMessageType & message, const MessageInfo & info) {
          detail::invoke_callback<form, WithInfo>(*callable, convert(message), info);
        };
      }
    }
  }

  OwningCallback owning_;
  // Set when the callback reads the message without keeping it: the subscription then reuses
  // one ROS message for every take.
  ConstRefCallback const_ref_;
};

}  // namespace rclcpp

#endif  // RCLCPP__ANY_SUBSCRIPTION_CALLBACK_HPP_
