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

// Parameter values written in YAML, typed as rcl_yaml_param_parser types them: the values of
// a parameter file and of a "-p name:=value" rule.

#ifndef RCLCPP__YAML_VALUES_HPP_
#define RCLCPP__YAML_VALUES_HPP_

#include <yaml-cpp/yaml.h>

#include <string>

#include "rclcpp/parameter_value.hpp"

namespace rclcpp
{
namespace detail
{

/// The value of a YAML node: a scalar, or a sequence of scalars of one type. source is the
/// text the node was read from, to recover the written text of null scalars. On failure
/// returns false with rcl's reason, which names the line, in error.
bool yaml_to_value(
  const YAML::Node & node, const std::string & source, rclcpp::ParameterValue & out,
  std::string & error);

/// The value of the YAML text of a "-p name:=value" rule, as rcl_parse_yaml_value reads it.
bool parse_yaml_value(
  const std::string & yaml_text, rclcpp::ParameterValue & out, std::string & error);

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP__YAML_VALUES_HPP_
