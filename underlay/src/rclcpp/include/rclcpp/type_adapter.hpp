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

#ifndef RCLCPP__TYPE_ADAPTER_HPP_
#define RCLCPP__TYPE_ADAPTER_HPP_

// Type adapters: publishers and subscriptions that hand user code a custom type while the wire
// carries a ROS message. The names and the way they resolve are Humble's.

#include <type_traits>

namespace rclcpp
{

/// Adapts a custom type to a ROS message type.
/**
 * Users specialise it for a (custom type, ROS message type) pair with
 * `using is_specialized = std::true_type`, `custom_type`, `ros_message_type` and the static
 * functions `convert_to_ros_message(const custom_type &, ros_message_type &)` and
 * `convert_to_custom(const ros_message_type &, custom_type &)`.
 *
 * Unspecialised, `TypeAdapter<T>` adapts nothing: both types are T. `TypeAdapter<A>` of an
 * adapter A is A itself, and `TypeAdapter<Custom>` is the adapter that
 * RCLCPP_USING_CUSTOM_TYPE_AS_ROS_MESSAGE_TYPE declared for Custom.
 */
template <typename CustomType, typename ROSMessageType = void, class Enable = void>
struct TypeAdapter
{
  using is_specialized = std::false_type;
  using custom_type = CustomType;
  using ros_message_type = CustomType;
};

/// True for the types TypeAdapter<...>, specialised or not.
template <typename T>
struct is_type_adapter : std::false_type
{
};

template <typename... Ts>
struct is_type_adapter<TypeAdapter<Ts...>> : std::true_type
{
};

/// An adapter named as the single argument of TypeAdapter is that adapter.
template <typename T>
struct TypeAdapter<T, void, std::enable_if_t<is_type_adapter<T>::value>> : T
{
};

namespace detail
{

/// The adapter of the pair; fails to compile when nobody specialised it.
template <typename CustomType, typename ROSMessageType>
struct checked_type_adapter
{
  using type = TypeAdapter<CustomType, ROSMessageType>;
  static_assert(
    type::is_specialized::value,
    "rclcpp::adapt_type<CustomType>::as<ROSMessageType>: no TypeAdapter is specialised for "
    "this custom type and ROS message type");
};

}  // namespace detail

/// `rclcpp::adapt_type<Custom>::as<RosMessage>` names the adapter of the pair, checking that it
/// exists: `node->create_publisher<rclcpp::adapt_type<std::string>::as<std_msgs::msg::String>>`.
template <typename CustomType>
struct adapt_type
{
  template <typename ROSMessageType>
  using as = typename detail::checked_type_adapter<CustomType, ROSMessageType>::type;
};

/// The adapter a custom type stands for on its own; declared with
/// RCLCPP_USING_CUSTOM_TYPE_AS_ROS_MESSAGE_TYPE, unspecialised otherwise.
template <typename CustomType>
struct ImplicitTypeAdapter
{
  using is_specialized = std::false_type;
};

/// `TypeAdapter<Custom>` of a custom type with an implicit adapter is that adapter.
template <typename T>
struct TypeAdapter<T, void, std::enable_if_t<ImplicitTypeAdapter<T>::is_specialized::value>>
: ImplicitTypeAdapter<T>
{
};

namespace detail
{

/// The ROS message type that goes on the wire for MessageT (a message or an adapter).
template <typename MessageT>
using ros_message_type_t = typename TypeAdapter<MessageT>::ros_message_type;

/// The type user code publishes or receives for MessageT.
template <typename MessageT>
using custom_type_t = typename TypeAdapter<MessageT>::custom_type;

/// True when MessageT names a real adaptation (a custom type distinct from the ROS type).
template <typename MessageT>
constexpr bool is_adapted_v = TypeAdapter<MessageT>::is_specialized::value;

}  // namespace detail

}  // namespace rclcpp

/// Lets `CustomType` stand for `ROSMessageType` wherever a message type is expected
/// (`create_publisher<CustomType>`); the pair's TypeAdapter must be specialised first. Use it
/// at global scope.
#define RCLCPP_USING_CUSTOM_TYPE_AS_ROS_MESSAGE_TYPE(CustomType, ROSMessageType) \
  template <>                                                                    \
  struct rclcpp::ImplicitTypeAdapter<CustomType>                                 \
  : public rclcpp::TypeAdapter<CustomType, ROSMessageType>                       \
  {                                                                              \
    static_assert(                                                               \
      is_specialized::value,                                                     \
      "RCLCPP_USING_CUSTOM_TYPE_AS_ROS_MESSAGE_TYPE: no TypeAdapter is "         \
      "specialised for this custom type and ROS message type");                  \
  }

#endif  // RCLCPP__TYPE_ADAPTER_HPP_
