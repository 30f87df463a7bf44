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

// Parameter declarations the tools share: descriptors that tell users what a parameter means and
// give rclcpp its range, and a declaration that ends start-up with the program's own one-line
// message for a refused value instead of rclcpp's.

#ifndef PARAMETERS_HPP_
#define PARAMETERS_HPP_

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "rcl_interfaces/msg/floating_point_range.hpp"
#include "rcl_interfaces/msg/integer_range.hpp"
#include "rcl_interfaces/msg/parameter_descriptor.hpp"
#include "rclcpp/rclcpp.hpp"

namespace kestrova_h264_tools
{

/// A descriptor with `description` and, when not empty, `constraints`: what a range cannot say.
inline rcl_interfaces::msg::ParameterDescriptor Described(
  const std::string & description, const std::string & constraints = "")
{
  rcl_interfaces::msg::ParameterDescriptor descriptor;
  descriptor.description = description;
  descriptor.additional_constraints = constraints;
  return descriptor;
}

/// Described(), limited to the integers `from` to `to` (both included).
inline rcl_interfaces::msg::ParameterDescriptor DescribedIntegers(
  const std::string & description, int64_t from, int64_t to, const std::string & constraints = "")
{
  auto descriptor = Described(description, constraints);
  rcl_interfaces::msg::IntegerRange range;
  range.from_value = from;
  range.to_value = to;
  range.step = 0;  // every integer in between
  descriptor.integer_range.push_back(range);
  return descriptor;
}

/// Described(), limited to the values `from` to `to` (both included). rclcpp lets NaN through
/// such a range.
inline rcl_interfaces::msg::ParameterDescriptor DescribedDoubles(
  const std::string & description, double from, double to, const std::string & constraints = "")
{
  auto descriptor = Described(description, constraints);
  rcl_interfaces::msg::FloatingPointRange range;
  range.from_value = from;
  range.to_value = to;
  range.step = 0.0;  // any value in between
  descriptor.floating_point_range.push_back(range);
  return descriptor;
}

/// Declares parameter `name` of `node` with `default_value` and `descriptor` and returns its
/// value. A value that rclcpp refuses as outside the descriptor's range, or that `accepts`
/// refuses (for what a range cannot say: an open bound, NaN, an empty name), ends start-up with
/// std::runtime_error(complaint(value)): the program's own line, naming the parameter and what
/// it takes, rather than rclcpp's. A value of the wrong type throws rclcpp's exception.
template <typename T>
T DeclareChecked(
  rclcpp::Node & node, const std::string & name, const T & default_value,
  const rcl_interfaces::msg::ParameterDescriptor & descriptor,
  const std::function<std::string(const T &)> & complaint,
  const std::function<bool(const T &)> & accepts = nullptr)
{
  T value{};
  try {
    value = node.declare_parameter<T>(name, default_value, descriptor);
  } catch (const rclcpp::exceptions::InvalidParameterValueException &) {
    // rclcpp's exception does not carry the refused value, and a refused declaration declares
    // nothing: declared again without the range, the parameter shows the value for the message.
    auto unbounded = descriptor;
    unbounded.integer_range.clear();
    unbounded.floating_point_range.clear();
    throw std::runtime_error(complaint(node.declare_parameter<T>(name, default_value, unbounded)));
  }
  if (accepts && !accepts(value)) {
    throw std::runtime_error(complaint(value));
  }
  return value;
}

/// DeclareChecked() with a complaint that does not depend on the value.
template <typename T>
T DeclareChecked(
  rclcpp::Node & node, const std::string & name, const T & default_value,
  const rcl_interfaces::msg::ParameterDescriptor & descriptor, const std::string & complaint,
  const std::function<bool(const T &)> & accepts = nullptr)
{
  return DeclareChecked<T>(
    node, name, default_value, descriptor, [&complaint](const T &) { return complaint; }, accepts);
}

}  // namespace kestrova_h264_tools

#endif  // PARAMETERS_HPP_
