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

#ifndef RCLCPP__DETAIL__CONTENT_FILTER_HPP_
#define RCLCPP__DETAIL__CONTENT_FILTER_HPP_

// Content filter expressions: the part of DDS's SQL filter grammar that ROS 2 code uses, checked
// against a message type and evaluated on its messages.
//
//   condition  := term { OR term }          term := factor { AND factor }
//   factor     := NOT factor | '(' condition ')' | predicate
//   predicate  := operand relop operand | operand [NOT] BETWEEN operand AND operand
//               | operand [NOT] LIKE operand
//   relop      := = | <> | != | < | <= | > | >=
//   operand    := field | %n | 'text' | number | TRUE | FALSE
//
// A field names a member of the message, through nested messages with dots (`header.frame_id`);
// it must be a number, bool, char or string, not a sequence or array. %n stands for the n-th
// expression parameter, itself a literal (`'Hello, world! 10'`, `42`, `TRUE`). LIKE matches a
// string against a pattern where % is any run of characters and _ any one. Keywords are
// case-insensitive. An empty expression matches every message.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rclcpp/visibility_control.hpp"
#include "rosidl_runtime_c/message_type_support_struct.h"

namespace rclcpp
{
namespace detail
{

/// A parsed filter expression over one message type.
class ContentFilterExpression
{
public:
  /// Parses the expression with its parameters and checks it against the message type (a
  /// rosidl_typesupport_introspection_cpp handle).
  /// \throws std::invalid_argument naming what is wrong and where: a syntax error, an unknown
  ///   field, a missing parameter, a comparison of a string with a number.
  RCLCPP_PUBLIC
  ContentFilterExpression(
    const rosidl_message_type_support_t * type_support, const std::string & expression,
    const std::vector<std::string> & parameters);

  RCLCPP_PUBLIC
  ~ContentFilterExpression();

  ContentFilterExpression(const ContentFilterExpression &) = delete;
  ContentFilterExpression & operator=(const ContentFilterExpression &) = delete;

  /// Whether a message of the type matches.
  RCLCPP_PUBLIC
  bool matches(const void * message) const;

  /// Whether the message in a CDR payload (encapsulation header included) matches; a payload
  /// that does not decode does not match.
  RCLCPP_PUBLIC
  bool matches_serialized(const uint8_t * data, size_t size) const;

  RCLCPP_PUBLIC
  const std::string & expression() const { return expression_; }

  struct Node;

private:
  const rosidl_message_type_support_t * type_support_;
  std::string expression_;
  std::unique_ptr<Node> root_;
};

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP__DETAIL__CONTENT_FILTER_HPP_
