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

// Remap rules ("-r [node:]from:=to"): parsing one rule as rcl's remap.c does, so that a rule
// rcl refuses is refused here with the same text.

#ifndef RCLCPP__REMAP_RULES_HPP_
#define RCLCPP__REMAP_RULES_HPP_

#include <string>

#include "rclcpp/detail/arguments.hpp"

namespace rclcpp
{
namespace detail
{

/// Parses one remap rule. On failure returns false with rcl's reason in error; a replacement
/// that is not a valid node name or fully qualified namespace is also warned about, as rcl
/// does.
bool parse_remap_rule(const std::string & arg, RemapRule & rule, std::string & error);

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP__REMAP_RULES_HPP_
