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

// Log levels given on the command line: severity names through rcutils, logger names checked
// with rcl's lexer so that a malformed rule fails with rcl's text.

#include "log_levels.hpp"

#include <rcutils/allocator.h>
#include <rcutils/logging.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "arguments_lexer.hpp"

namespace rclcpp
{
namespace detail
{

namespace
{

// A severity name ("debug", "INFO", ...) as its RCUTILS_LOG_SEVERITY value.
bool severity_level(const std::string & text, int & level, std::string & error)
{
  const rcutils_allocator_t allocator = rcutils_get_default_allocator();
  if (
    rcutils_logging_severity_level_from_string(text.c_str(), allocator, &level) != RCUTILS_RET_OK) {
    error = "Argument does not use a valid severity level";
    return false;
  }
  return true;
}

}  // namespace

bool parse_log_level(
  const std::string & arg, std::optional<int> & default_level,
  std::vector<std::pair<std::string, int>> & logger_levels, std::string & error)
{
  const size_t separator = arg.find(":=");
  int level = 0;
  if (separator == std::string::npos) {
    if (!severity_level(arg, level, error)) {
      return false;
    }
    default_level = level;
    return true;
  }
  const std::string logger = arg.substr(0, separator);
  if (logger.empty()) {
    error = "Argument has an invalid logger item that name is empty";
    return false;
  }
  const std::string level_text = arg.substr(separator + 2);
  const auto level_lexeme = lex(level_text, 0);
  if (level_lexeme.first != LEX_TOKEN || level_lexeme.second != level_text.size()) {
    error = unexpected_lexeme(LEX_TOKEN, level_lexeme.first, separator + 2);
    return false;
  }
  if (!severity_level(level_text, level, error)) {
    return false;
  }
  for (auto & setting : logger_levels) {
    if (setting.first == logger) {
      setting.second = level;
      return true;
    }
  }
  logger_levels.emplace_back(logger, level);
  return true;
}

}  // namespace detail
}  // namespace rclcpp
