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

// Whether a node accepts new parameter values: the declared type unless dynamically typed,
// and the descriptor's range and step, compared with rclcpp's tolerance for doubles.

#include "parameter_checks.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace rclcpp
{
namespace detail
{

namespace
{

using Descriptor = rcl_interfaces::msg::ParameterDescriptor;

// Doubles within 100 ulp of each other count as equal when checking range bounds and steps.
bool doubles_equal(double x, double y, double ulp = 100.0)
{
  return std::abs(x - y) <= std::numeric_limits<double>::epsilon() * std::abs(x + y) * ulp;
}

std::string range_reason(const std::string & name, const char * range_type)
{
  std::ostringstream ss;
  ss << "Parameter {" << name << "} doesn't comply with " << range_type << " range.";
  return ss.str();
}

// The text begins with "Wrong parameter type": declare tells type errors from value errors
// by that beginning.
std::string type_reason(
  const std::string & name, const std::string & old_type, const std::string & new_type)
{
  std::ostringstream ss;
  ss << "Wrong parameter type, parameter {" << name << "} is of type {" << old_type
     << "}, setting it to {" << new_type << "} is not allowed.";
  return ss.str();
}

// Only integer and double values have ranges; a bound itself always complies, and a value
// inside must sit on a step from the lower bound when a step is given.
SetResult check_range(const Descriptor & descriptor, const rclcpp::ParameterValue & value)
{
  if (!descriptor.integer_range.empty() && value.get_type() == rclcpp::PARAMETER_INTEGER) {
    const int64_t v = value.get<int64_t>();
    const auto & range = descriptor.integer_range.at(0);
    if (v == range.from_value || v == range.to_value) {
      return SetResult();
    }
    if (v < range.from_value || v > range.to_value) {
      return failed_result(range_reason(descriptor.name, "integer"));
    }
    if (range.step == 0 || ((v - range.from_value) % static_cast<int64_t>(range.step)) == 0) {
      return SetResult();
    }
    return failed_result(range_reason(descriptor.name, "integer"));
  }
  if (!descriptor.floating_point_range.empty() && value.get_type() == rclcpp::PARAMETER_DOUBLE) {
    const double v = value.get<double>();
    const auto & range = descriptor.floating_point_range.at(0);
    if (doubles_equal(v, range.from_value) || doubles_equal(v, range.to_value)) {
      return SetResult();
    }
    if (v < range.from_value || v > range.to_value) {
      return failed_result(range_reason(descriptor.name, "floating point"));
    }
    if (range.step == 0.0) {
      return SetResult();
    }
    const double steps = std::round((v - range.from_value) / range.step);
    if (doubles_equal(v, range.from_value + steps * range.step)) {
      return SetResult();
    }
    return failed_result(range_reason(descriptor.name, "floating point"));
  }
  return SetResult();
}

}  // namespace

SetResult failed_result(const std::string & reason)
{
  SetResult result;
  result.successful = false;
  result.reason = reason;
  return result;
}

SetResult check_parameters(
  std::map<std::string, NodeParameters::Info> & infos,
  const std::vector<rclcpp::Parameter> & parameters)
{
  for (const rclcpp::Parameter & parameter : parameters) {
    const std::string & name = parameter.get_name();
    Descriptor descriptor = infos[name].descriptor;
    if (descriptor.name.empty()) {
      descriptor.name = name;
    }
    const auto new_type = parameter.get_type();
    const auto specified_type = static_cast<rclcpp::ParameterType>(descriptor.type);
    if (!descriptor.dynamic_typing && specified_type != new_type) {
      return failed_result(
        type_reason(name, rclcpp::to_string(specified_type), rclcpp::to_string(new_type)));
    }
    SetResult result = check_range(descriptor, parameter.get_parameter_value());
    if (!result.successful) {
      return result;
    }
  }
  return SetResult();
}

}  // namespace detail
}  // namespace rclcpp
