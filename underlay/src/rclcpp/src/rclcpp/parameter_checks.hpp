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

// Checks of new parameter values against their descriptors (type unless dynamically typed,
// integer and floating point ranges with steps), with rclcpp's reasons.

#ifndef RCLCPP__PARAMETER_CHECKS_HPP_
#define RCLCPP__PARAMETER_CHECKS_HPP_

#include <map>
#include <string>
#include <vector>

#include "rclcpp/detail/node_parameters.hpp"
#include "rclcpp/parameter.hpp"

namespace rclcpp
{
namespace detail
{

/// An unsuccessful result with the reason.
SetResult failed_result(const std::string & reason);

/// Type (unless dynamically typed) and range of each new value against its descriptor in
/// infos; a name infos does not hold yet is added with a default Info, as std::map's
/// operator[] does. The first value that fails gives the result.
SetResult check_parameters(
  std::map<std::string, NodeParameters::Info> & infos,
  const std::vector<rclcpp::Parameter> & parameters);

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP__PARAMETER_CHECKS_HPP_
