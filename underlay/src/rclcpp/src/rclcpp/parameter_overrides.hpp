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

// Parameter values that arguments carry, by node key: the "-p [node:]name:=value" rule and
// the store that rules and parameter files add to, in the order rcl keeps.

#ifndef RCLCPP__PARAMETER_OVERRIDES_HPP_
#define RCLCPP__PARAMETER_OVERRIDES_HPP_

#include <string>
#include <vector>

#include "rclcpp/detail/arguments.hpp"
#include "rclcpp/parameter_value.hpp"

namespace rclcpp
{
namespace detail
{

/// Sets a parameter of a node key: a new key goes after the others, a new name after the
/// key's others, and a known name keeps its place with the new value.
void store_parameter(
  std::vector<ParameterNodeEntry> & entries, const std::string & node_key, const std::string & name,
  const rclcpp::ParameterValue & value);

/// Parses "[node:]name:=value" (the value in YAML) into entries, under the key "/**" when no
/// node is given. On failure returns false with rcl's reason in error.
bool parse_param_rule(
  const std::string & arg, std::vector<ParameterNodeEntry> & entries, std::string & error);

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP__PARAMETER_OVERRIDES_HPP_
