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

// Parameter overrides from arguments: "-p" rules, the per-node-key store they and parameter
// files fill, and which values a node gets from its own and the global arguments.

#include "parameter_overrides.hpp"

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "arguments_lexer.hpp"
#include "yaml_values.hpp"

namespace rclcpp
{
namespace detail
{

namespace
{

// The parameter name of a "-p" rule: runs of tokens and '/', joined by '.', up to ":=".
bool parse_parameter_name(LexCursor & cursor, std::string & name, std::string & error)
{
  for (;;) {
    Lexeme lexeme = cursor.peek();
    if (lexeme != LEX_TOKEN && lexeme != LEX_FORWARD_SLASH) {
      if (lexeme == LEX_WILD_ONE) {
        error = "Wildcard '*' is not implemented";
      } else if (lexeme == LEX_WILD_MULTI) {
        error = "Wildcard '**' is not implemented";
      } else {
        error = "Expecting token or wildcard";
      }
      return false;
    }
    while (cursor.peek() == LEX_TOKEN || cursor.peek() == LEX_FORWARD_SLASH) {
      name += cursor.accept();
    }
    if (cursor.peek() == LEX_SEPARATOR) {
      return true;
    }
    std::string dot;
    if (!cursor.expect(LEX_DOT, error, &dot)) {
      return false;
    }
    name += dot;
  }
}

}  // namespace

void store_parameter(
  std::vector<ParameterNodeEntry> & entries, const std::string & node_key, const std::string & name,
  const rclcpp::ParameterValue & value)
{
  ParameterNodeEntry * entry = nullptr;
  for (auto & candidate : entries) {
    if (candidate.node_key == node_key) {
      entry = &candidate;
      break;
    }
  }
  if (entry == nullptr) {
    entries.push_back(ParameterNodeEntry{node_key, {}});
    entry = &entries.back();
  }
  for (auto & parameter : entry->parameters) {
    if (parameter.first == name) {
      parameter.second = value;
      return;
    }
  }
  entry->parameters.emplace_back(name, value);
}

bool parse_param_rule(
  const std::string & arg, std::vector<ParameterNodeEntry> & entries, std::string & error)
{
  LexCursor cursor(arg);
  std::string node_key = "/**";
  if (cursor.peek() == LEX_TOKEN && cursor.peek2() == LEX_COLON) {
    node_key = cursor.accept();
    cursor.accept();
  }
  std::string name;
  if (!parse_parameter_name(cursor, name, error)) {
    return false;
  }
  cursor.accept();  // ":="
  const std::string yaml_value = cursor.rest();
  if (yaml_value.empty()) {
    error = "No value given for parameter '" + name + "'";
    return false;
  }
  rclcpp::ParameterValue value;
  if (!parse_yaml_value(yaml_value, value, error)) {
    return false;
  }
  store_parameter(entries, node_key, name, value);
  return true;
}

bool parameter_key_matches(const std::string & node_key, const std::string & node_fqn)
{
  std::string key = node_key;
  if (key.empty() || key[0] != '/') {
    key = "/" + key;
  }
  // "/*" stands for one name level and "/**" for any number of them.
  std::string pattern;
  for (size_t i = 0; i < key.size();) {
    if (key.compare(i, 2, "/*") == 0) {
      pattern += "(/\\w+)";
      i += 2;
    } else {
      pattern += key[i];
      ++i;
    }
  }
  try {
    return std::regex_match(node_fqn, std::regex(pattern));
  } catch (const std::regex_error &) {
    return false;
  }
}

std::map<std::string, rclcpp::ParameterValue> Arguments::parameter_overrides(
  const std::string & node_fqn) const
{
  std::map<std::string, rclcpp::ParameterValue> result;
  for (const auto & entry : parameter_entries_) {
    if (!parameter_key_matches(entry.node_key, node_fqn)) {
      continue;
    }
    for (const auto & parameter : entry.parameters) {
      result[parameter.first] = parameter.second;
    }
  }
  return result;
}

std::map<std::string, rclcpp::ParameterValue> resolve_parameter_overrides(
  const std::string & node_fqn, const std::vector<rclcpp::Parameter> & parameter_overrides,
  const Arguments * local_args, const Arguments * global_args)
{
  std::map<std::string, rclcpp::ParameterValue> result;
  // Global before local, so that the node's own arguments win.
  for (const Arguments * source : {global_args, local_args}) {
    if (source == nullptr) {
      continue;
    }
    for (const auto & entry : source->parameter_overrides(node_fqn)) {
      result[entry.first] = entry.second;
    }
  }
  // NodeOptions::parameter_overrides win over both.
  for (const auto & parameter : parameter_overrides) {
    result[parameter.get_name()] = parameter.get_parameter_value();
  }
  return result;
}

}  // namespace detail
}  // namespace rclcpp
