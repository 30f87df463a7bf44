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

// "--log-level" arguments: the default severity and per-logger severities, as rcl's
// log_level.c reads them.

#ifndef RCLCPP__LOG_LEVELS_HPP_
#define RCLCPP__LOG_LEVELS_HPP_

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rclcpp
{
namespace detail
{

/// Parses the value of "--log-level": "LEVEL" sets default_level, "logger:=LEVEL" sets (or
/// replaces) the logger's entry in logger_levels. Levels are RCUTILS_LOG_SEVERITY values.
/// On failure returns false with rcl's reason in error.
bool parse_log_level(
  const std::string & arg, std::optional<int> & default_level,
  std::vector<std::pair<std::string, int>> & logger_levels, std::string & error);

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP__LOG_LEVELS_HPP_
