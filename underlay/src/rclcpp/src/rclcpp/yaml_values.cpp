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

// Typing of YAML scalars and sequences as parameter values, with rcl_yaml_param_parser's rules
// (YAML 1.1 booleans, strtol integers, strtod doubles) and its error texts.

#include "yaml_values.hpp"

#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace rclcpp
{
namespace detail
{

namespace
{

template <size_t N>
bool is_one_of(const std::string & value, const char * const (&forms)[N])
{
  for (const char * form : forms) {
    if (value == form) {
      return true;
    }
  }
  return false;
}

// YAML 1.1 booleans.
std::optional<bool> boolean_scalar(const std::string & value)
{
  static const char * const true_forms[] = {"Y",    "y",    "yes", "Yes", "YES", "true",
                                            "True", "TRUE", "on",  "On",  "ON"};
  static const char * const false_forms[] = {"N",     "n",     "no",  "No",  "NO", "false",
                                             "False", "FALSE", "off", "Off", "OFF"};
  if (is_one_of(value, true_forms)) {
    return true;
  }
  if (is_one_of(value, false_forms)) {
    return false;
  }
  return std::nullopt;
}

// The whole text as an integer, strtol-style with base 0 (so "0x1F" and "017" count).
std::optional<int64_t> integer_scalar(const std::string & value)
{
  const char * text = value.c_str();
  char * end = nullptr;
  errno = 0;
  const long long integer = std::strtoll(text, &end, 0);  // NOLINT(runtime/int)
  if (errno == 0 && end != text && *end == '\0') {
    return static_cast<int64_t>(integer);
  }
  return std::nullopt;
}

// The whole text as a double: strtod's forms and YAML's forms of nan and inf.
std::optional<double> double_scalar(const std::string & value)
{
  static const char * const special_forms[] = {".nan",  ".NaN",  ".NAN",  ".inf",
                                               ".Inf",  ".INF",  "+.inf", "+.Inf",
                                               "+.INF", "-.inf", "-.Inf", "-.INF"};
  const bool special = is_one_of(value, special_forms);
  const char * start = value.c_str();
  char * end = nullptr;
  errno = 0;
  double number = 0.0;
  if (special) {
    // strtod reads "nan" and "inf" but not YAML's leading '.', so skip to the word.
    while (*start == '+' || *start == '-' || *start == '.') {
      ++start;
    }
    number = std::strtod(start, &end);
    if (value[0] == '-') {
      number = -number;
    }
  } else {
    number = std::strtod(start, &end);
  }
  if (errno == 0 && end != start && *end == '\0') {
    return number;
  }
  return std::nullopt;
}

// Typing of a plain (unquoted) scalar: YAML 1.1 booleans, then an integer (strtol, base 0),
// then a double (strtod and the YAML forms of nan and inf), else a string.
rclcpp::ParameterValue typed_scalar(const std::string & value, bool quoted)
{
  if (quoted) {
    return rclcpp::ParameterValue(value);
  }
  if (const auto boolean = boolean_scalar(value)) {
    return rclcpp::ParameterValue(*boolean);
  }
  if (!value.empty()) {
    if (const auto integer = integer_scalar(value)) {
      return rclcpp::ParameterValue(*integer);
    }
    if (const auto number = double_scalar(value)) {
      return rclcpp::ParameterValue(*number);
    }
  }
  return rclcpp::ParameterValue(value);
}

const char * type_word(rclcpp::ParameterType type)
{
  switch (type) {
    case rclcpp::PARAMETER_BOOL:
      return "bool";
    case rclcpp::PARAMETER_INTEGER:
      return "integer";
    case rclcpp::PARAMETER_DOUBLE:
      return "double";
    default:
      return "string";
  }
}

// The text of a null scalar ("~", "null", "Null", "NULL", or nothing) at a position of the
// source; rcl keeps the written text of such a scalar as a string.
std::string null_text(const std::string & source, int pos)
{
  if (pos < 0 || static_cast<size_t>(pos) >= source.size()) {
    return "";
  }
  size_t end = static_cast<size_t>(pos);
  while (end < source.size() && std::strchr(" \t\r\n,]}#:", source[end]) == nullptr) {
    ++end;
  }
  const std::string word = source.substr(static_cast<size_t>(pos), end - pos);
  if (word == "~" || word == "null" || word == "Null" || word == "NULL") {
    return word;
  }
  return "";
}

bool is_quoted(const YAML::Node & node)
{
  // yaml-cpp tags every non-plain (quoted or block) scalar "!".
  return node.Tag() == "!";
}

bool scalar_to_value(
  const YAML::Node & node, const std::string & source, rclcpp::ParameterValue & out,
  std::string & error)
{
  const std::string text = node.IsNull() ? null_text(source, node.Mark().pos) : node.Scalar();
  if (text.empty() && !is_quoted(node)) {
    error = "No value at line " + std::to_string(node.Mark().line + 1);
    return false;
  }
  out = typed_scalar(text, is_quoted(node));
  return true;
}

// An array value of the items' type, items all being of that type.
template <typename T>
rclcpp::ParameterValue array_of(const std::vector<rclcpp::ParameterValue> & items)
{
  std::vector<T> values;
  for (const auto & item : items) {
    values.push_back(item.get<T>());
  }
  return rclcpp::ParameterValue(values);
}

bool sequence_to_value(
  const YAML::Node & node, const std::string & source, rclcpp::ParameterValue & out,
  std::string & error)
{
  if (node.size() == 0) {
    error = "No value set for the sequence at line " + std::to_string(node.Mark().line + 1);
    return false;
  }
  std::vector<rclcpp::ParameterValue> items;
  rclcpp::ParameterType sequence_type = rclcpp::PARAMETER_NOT_SET;
  for (const auto & element : node) {
    const int element_line = element.Mark().line + 1;
    if (!(element.IsScalar() || element.IsNull())) {
      error =
        "Sequences can only hold scalar values. Error at line " + std::to_string(element_line);
      return false;
    }
    rclcpp::ParameterValue item;
    if (!scalar_to_value(element, source, item, error)) {
      return false;
    }
    if (sequence_type == rclcpp::PARAMETER_NOT_SET) {
      sequence_type = item.get_type();
    } else if (item.get_type() != sequence_type) {
      error = std::string("Sequence should be of same type. Value type '") +
              type_word(item.get_type()) + "' do not belong at line_num " +
              std::to_string(element_line);
      return false;
    }
    items.push_back(item);
  }
  switch (sequence_type) {
    case rclcpp::PARAMETER_BOOL:
      out = array_of<bool>(items);
      break;
    case rclcpp::PARAMETER_INTEGER:
      out = array_of<int64_t>(items);
      break;
    case rclcpp::PARAMETER_DOUBLE:
      out = array_of<double>(items);
      break;
    default:
      out = array_of<std::string>(items);
      break;
  }
  return true;
}

}  // namespace

bool yaml_to_value(
  const YAML::Node & node, const std::string & source, rclcpp::ParameterValue & out,
  std::string & error)
{
  if (node.IsScalar() || node.IsNull()) {
    return scalar_to_value(node, source, out, error);
  }
  if (node.IsSequence()) {
    return sequence_to_value(node, source, out, error);
  }
  error = "Unknown YAML event at line " + std::to_string(node.Mark().line + 1);
  return false;
}

bool parse_yaml_value(
  const std::string & yaml_text, rclcpp::ParameterValue & out, std::string & error)
{
  try {
    const YAML::Node node = YAML::Load(yaml_text);
    if (node.IsNull()) {
      out = typed_scalar(null_text(yaml_text, 0), false);
      if (null_text(yaml_text, 0).empty()) {
        error = "No value at line 1";
        return false;
      }
      return true;
    }
    return yaml_to_value(node, yaml_text, out, error);
  } catch (const YAML::Exception &) {
    error = "Error parsing an event";
    return false;
  }
}

}  // namespace detail
}  // namespace rclcpp
