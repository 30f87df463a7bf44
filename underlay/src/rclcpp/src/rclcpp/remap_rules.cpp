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

// Remap rules: parsing them (node name, namespace, topic and service rules), finding the rule
// that applies to a node's name, namespace or topic, and resolving names the way rclcpp does,
// the node's own rules before the global ones.

#include "remap_rules.hpp"

#include <rcutils/logging_macros.h>

#include <optional>
#include <string>
#include <vector>

#include "arguments_lexer.hpp"
#include "rclcpp/detail/expand_name.hpp"
#include "rclcpp/expand_topic_or_service_name.hpp"

namespace rclcpp
{
namespace detail
{

namespace
{

// "name" / "/name" / "~/name" then ('/' token)* up to `until`; wildcards and back references are
// recognised but not implemented, as in rcl.
bool parse_name(
  LexCursor & cursor, Lexeme until, bool is_match, std::string & out, std::string & error)
{
  std::string text;
  if (cursor.peek() == LEX_TILDE_SLASH || cursor.peek() == LEX_FORWARD_SLASH) {
    text += cursor.accept();
  }
  for (;;) {
    const Lexeme lexeme = cursor.peek();
    if (lexeme == LEX_TOKEN) {
      text += cursor.accept();
    } else if (is_match && lexeme == LEX_WILD_ONE) {
      error = "Wildcard '*' is not implemented";
      return false;
    } else if (is_match && lexeme == LEX_WILD_MULTI) {
      error = "Wildcard '**' is not implemented";
      return false;
    } else if (!is_match && lexeme == LEX_BACKREF) {
      error = "Backreferences are not implemented";
      return false;
    } else {
      error = is_match ? "Expecting token or wildcard" :
                         unexpected_lexeme(LEX_TOKEN, lexeme, cursor.position());
      return false;
    }
    if (cursor.peek() == until) {
      break;
    }
    std::string slash;
    if (!cursor.expect(LEX_FORWARD_SLASH, error, &slash)) {
      return false;
    }
    text += slash;
  }
  out = text;
  return true;
}

// "__node:=name" (or "__name:=name"), the cursor on "__node".
bool parse_node_name_rule(LexCursor & cursor, RemapRule & rule, std::string & error)
{
  cursor.accept();
  if (!cursor.expect(LEX_SEPARATOR, error)) {
    return false;
  }
  if (!cursor.expect(LEX_TOKEN, error, &rule.replacement)) {
    RCUTILS_LOG_WARN_NAMED(
      "rcl", "Node name not remapped to invalid name: '%s'", cursor.rest().c_str());
    return false;
  }
  rule.kind = RemapRule::node_name;
  return true;
}

void warn_namespace_not_fully_qualified(const std::string & ns_text)
{
  RCUTILS_LOG_WARN_NAMED(
    "rcl", "Namespace not remapped to a fully qualified name (found: %s)", ns_text.c_str());
}

// "__ns:=/ns", the cursor on "__ns". A trailing '/' is tolerated and dropped.
bool parse_namespace_rule(LexCursor & cursor, RemapRule & rule, std::string & error)
{
  cursor.accept();
  if (!cursor.expect(LEX_SEPARATOR, error)) {
    return false;
  }
  const std::string ns_text = cursor.rest();
  std::string ns;
  if (!cursor.expect(LEX_FORWARD_SLASH, error, &ns)) {
    warn_namespace_not_fully_qualified(ns_text);
    return false;
  }
  // Tokens separated by '/', a trailing '/' tolerated.
  while (cursor.peek() == LEX_TOKEN) {
    ns += cursor.accept();
    if (cursor.peek() != LEX_FORWARD_SLASH) {
      break;
    }
    ns += cursor.accept();
  }
  if (cursor.peek() != LEX_EOF) {
    warn_namespace_not_fully_qualified(ns_text);
    cursor.expect(LEX_EOF, error);
    return false;
  }
  if (ns.size() > 1 && ns.back() == '/') {
    ns.pop_back();
  }
  rule.replacement = ns;
  rule.kind = RemapRule::node_namespace;
  return true;
}

// "[rostopic://|rosservice://]from:=to".
bool parse_topic_or_service_rule(LexCursor & cursor, RemapRule & rule, std::string & error)
{
  rule.kind = RemapRule::topic_or_service;
  if (cursor.peek() == LEX_URL_SERVICE) {
    rule.kind = RemapRule::service;
    cursor.accept();
  } else if (cursor.peek() == LEX_URL_TOPIC) {
    rule.kind = RemapRule::topic;
    cursor.accept();
  }
  return parse_name(cursor, LEX_SEPARATOR, true, rule.match, error) &&
         cursor.expect(LEX_SEPARATOR, error) &&
         parse_name(cursor, LEX_EOF, false, rule.replacement, error);
}

bool matches_node_prefix(const RemapRule & rule, const std::string & node_name)
{
  return rule.node_name_prefix.empty() || rule.node_name_prefix == node_name;
}

// The replacement of the first rule of the kind that applies to the node.
std::optional<std::string> first_node_rule(
  const std::vector<RemapRule> & rules, RemapRule::Kind kind, const std::string & node_name)
{
  for (const auto & rule : rules) {
    if (rule.kind == kind && matches_node_prefix(rule, node_name)) {
      return rule.replacement;
    }
  }
  return std::nullopt;
}

// The first remapping found in the node's own arguments, else in the global ones.
template <typename FindT>
std::optional<std::string> first_remap(
  const Arguments * local_args, const Arguments * global_args, FindT find)
{
  for (const Arguments * source : {local_args, global_args}) {
    if (source != nullptr) {
      if (auto remapped = find(*source)) {
        return remapped;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

bool parse_remap_rule(const std::string & arg, RemapRule & rule, std::string & error)
{
  LexCursor cursor(arg);
  rule = RemapRule();
  if (cursor.peek() == LEX_TOKEN && cursor.peek2() == LEX_COLON) {
    rule.node_name_prefix = cursor.accept();
    cursor.accept();
  }
  bool parsed = false;
  switch (cursor.peek()) {
    case LEX_NODE:
      parsed = parse_node_name_rule(cursor, rule, error);
      break;
    case LEX_NS:
      parsed = parse_namespace_rule(cursor, rule, error);
      break;
    default:
      parsed = parse_topic_or_service_rule(cursor, rule, error);
      break;
  }
  return parsed && cursor.expect(LEX_EOF, error);
}

std::optional<std::string> Arguments::find_node_name_remap(const std::string & node_name) const
{
  return first_node_rule(remap_rules_, RemapRule::node_name, node_name);
}

std::optional<std::string> Arguments::find_namespace_remap(const std::string & node_name) const
{
  return first_node_rule(remap_rules_, RemapRule::node_namespace, node_name);
}

std::optional<std::string> Arguments::find_topic_remap(
  const std::string & expanded_topic, const std::string & node_name,
  const std::string & node_namespace) const
{
  for (const auto & rule : remap_rules_) {
    if (rule.kind != RemapRule::topic_or_service && rule.kind != RemapRule::topic) {
      continue;
    }
    if (!matches_node_prefix(rule, node_name)) {
      continue;
    }
    std::string expanded_match;
    const ExpandResult result =
      expand_topic_name(rule.match, node_name, node_namespace, expanded_match);
    if (result == ExpandResult::invalid_node_name || result == ExpandResult::invalid_namespace) {
      return std::nullopt;
    }
    if (result != ExpandResult::ok) {
      continue;
    }
    if (expanded_match == expanded_topic) {
      return rclcpp::expand_topic_or_service_name(rule.replacement, node_name, node_namespace);
    }
  }
  return std::nullopt;
}

std::string resolve_node_name(
  const std::string & node_name, const Arguments * local_args, const Arguments * global_args)
{
  return first_remap(
           local_args, global_args,
           [&](const Arguments & args) { return args.find_node_name_remap(node_name); })
    .value_or(node_name);
}

std::string resolve_namespace(
  const std::string & remapped_node_name, const std::string & node_namespace,
  const Arguments * local_args, const Arguments * global_args)
{
  return first_remap(
           local_args, global_args,
           [&](const Arguments & args) { return args.find_namespace_remap(remapped_node_name); })
    .value_or(node_namespace);
}

std::string resolve_topic_name(
  const std::string & topic_name, const std::string & node_name, const std::string & node_namespace,
  const Arguments * local_args, const Arguments * global_args)
{
  const std::string expanded =
    rclcpp::expand_topic_or_service_name(topic_name, node_name, node_namespace);
  return first_remap(
           local_args, global_args,
           [&](const Arguments & args) {
             return args.find_topic_remap(expanded, node_name, node_namespace);
           })
    .value_or(expanded);
}

}  // namespace detail
}  // namespace rclcpp
