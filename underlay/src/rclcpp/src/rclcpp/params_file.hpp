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

// "--params-file" YAML files: node keys, then ros__parameters, then parameter names, read the
// way rcl_yaml_param_parser reads them and refused with its texts.

#ifndef RCLCPP__PARAMS_FILE_HPP_
#define RCLCPP__PARAMS_FILE_HPP_

#include <string>
#include <vector>

#include "rclcpp/detail/arguments.hpp"

namespace rclcpp
{
namespace detail
{

/// Adds the parameters of the YAML file at path to entries. A file that cannot be read or
/// parsed changes nothing: the function returns false with rcl's reason in error.
bool parse_params_file(
  const std::string & path, std::vector<ParameterNodeEntry> & entries, std::string & error);

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP__PARAMS_FILE_HPP_
