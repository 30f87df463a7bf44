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

// Parameter files: the node levels above "ros__parameters" form the node key, the nested maps
// below it the parameter names joined by '.'; values are typed by yaml_values.

#include "params_file.hpp"

#include <yaml-cpp/yaml.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "parameter_overrides.hpp"
#include "rclcpp/detail/names.hpp"
#include "yaml_values.hpp"

namespace rclcpp
{
namespace detail
{

namespace
{

const char * const PARAMS_KEY = "ros__parameters";

// rcl's check of a node key of a parameter file: "/**", or [namespace/]name where the
// namespace may be "/**" and the name may be "*".
bool check_node_key(const std::string & key, std::string & error)
{
  if (key == "/**") {
    return true;
  }
  const size_t separator = key.rfind('/');
  std::string node_name = key;
  if (separator != std::string::npos) {
    std::string ns = key.substr(0, separator);
    if (ns.empty() || ns[0] != '/') {
      ns = "/" + ns;
    }
    node_name = key.substr(separator + 1);
    if (ns != "/**") {
      const NameCheck check = check_namespace(ns);
      if (!check.valid()) {
        error = check.reason;
        return false;
      }
    }
  }
  if (node_name != "*") {
    const NameCheck check = check_node_name(node_name);
    if (!check.valid()) {
      error = check.reason;
      return false;
    }
  }
  return true;
}

std::string value_before_params_key(const YAML::Node & value)
{
  return std::string("Cannot have a value before ") + PARAMS_KEY + " at line " +
         std::to_string(value.Mark().line + 1);
}

// The parameters below ros__parameters (or below a nested map of them, named prefix).
bool parse_params_map(
  const YAML::Node & map, const std::string & prefix, const std::string & node_key,
  const std::string & source, std::vector<ParameterNodeEntry> & entries, std::string & error)
{
  // Each entry is a key and value pair held by the loop; an iterator's "->" would hand out a
  // reference into a temporary.
  for (const auto & entry : map) {
    const std::string key = entry.first.Scalar();
    const int line = entry.first.Mark().line + 1;
    if (key.empty()) {
      error = "No key at line " + std::to_string(line);
      return false;
    }
    const std::string name = prefix.empty() ? key : prefix + "." + key;
    const YAML::Node & value = entry.second;
    if (value.IsMap()) {
      if (!parse_params_map(value, name, node_key, source, entries, error)) {
        return false;
      }
      continue;
    }
    rclcpp::ParameterValue parameter_value;
    if (!yaml_to_value(value, source, parameter_value, error)) {
      return false;
    }
    store_parameter(entries, node_key, name, parameter_value);
  }
  return true;
}

// The value of a ros__parameters key (at `line`) under the node key node_ns.
bool parse_params_key(
  const YAML::Node & value, int line, const std::string & node_ns, const std::string & source,
  std::vector<ParameterNodeEntry> & entries, std::string & error)
{
  if (node_ns.empty()) {
    error = std::string("There are no node names before ") + PARAMS_KEY + " at line " +
            std::to_string(line);
    return false;
  }
  if (!check_node_key(node_ns, error)) {
    return false;
  }
  if (value.IsMap()) {
    return parse_params_map(value, "", node_ns, source, entries, error);
  }
  if (!value.IsNull()) {
    error = value_before_params_key(value);
    return false;
  }
  return true;
}

// One level of node keys above ros__parameters; node_ns is the key built so far.
bool parse_node_level(
  const YAML::Node & map, const std::string & node_ns, const std::string & source,
  std::vector<ParameterNodeEntry> & entries, std::string & error)
{
  for (const auto & entry : map) {
    if (!entry.first.IsScalar()) {
      error = "Sequences cannot be key at line " + std::to_string(entry.first.Mark().line + 1);
      return false;
    }
    const std::string key = entry.first.Scalar();
    const int line = entry.first.Mark().line + 1;
    const YAML::Node & value = entry.second;
    if (key.compare(0, std::strlen(PARAMS_KEY), PARAMS_KEY) == 0) {
      if (!parse_params_key(value, line, node_ns, source, entries, error)) {
        return false;
      }
      continue;
    }
    if (key.empty()) {
      error = "No key at line " + std::to_string(line);
      return false;
    }
    // Keys above ros__parameters build up the node name, joined with '/'.
    std::string child_ns = key;
    if (!node_ns.empty()) {
      child_ns = node_ns.back() == '/' ? node_ns + key : node_ns + "/" + key;
    }
    if (value.IsMap()) {
      if (!parse_node_level(value, child_ns, source, entries, error)) {
        return false;
      }
    } else if (value.IsSequence()) {
      error = "Sequences can only be values and not keys in params. Error at line " +
              std::to_string(value.Mark().line + 1);
      return false;
    } else {
      error = value_before_params_key(value);
      return false;
    }
  }
  return true;
}

}  // namespace

bool parse_params_file(
  const std::string & path, std::vector<ParameterNodeEntry> & entries, std::string & error)
{
  std::ifstream file(path);
  if (!file) {
    error = "Error opening YAML file";
    return false;
  }
  std::stringstream content;
  content << file.rdbuf();
  const std::string source = content.str();
  YAML::Node root;
  try {
    root = YAML::Load(source);
  } catch (const YAML::ParserException & e) {
    error = "Error parsing a event near line " + std::to_string(e.mark.line + 1);
    return false;
  } catch (const YAML::Exception & e) {
    error = e.what();
    return false;
  }
  if (root.IsNull()) {
    return true;  // an empty file sets nothing
  }
  if (!root.IsMap()) {
    error = value_before_params_key(root);
    return false;
  }
  // Parse into a copy so that a faulty file changes nothing.
  std::vector<ParameterNodeEntry> staged = entries;
  if (!parse_node_level(root, "", source, staged, error)) {
    return false;
  }
  entries = std::move(staged);
  return true;
}

}  // namespace detail
}  // namespace rclcpp
