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

// The lexer behind remap rules, parameter rules and logger rules: rcl's lexemes, with a
// cursor for the recursive descent that its lookahead parser does over one argument.

#ifndef RCLCPP__ARGUMENTS_LEXER_HPP_
#define RCLCPP__ARGUMENTS_LEXER_HPP_

#include <cstddef>
#include <string>
#include <utility>

namespace rclcpp
{
namespace detail
{

/// Lexemes of rcl. The numeric values are rcl's, which its error messages print.
enum Lexeme {
  LEX_NONE = 0,
  LEX_EOF = 1,
  LEX_TILDE_SLASH = 2,
  LEX_URL_SERVICE = 3,
  LEX_URL_TOPIC = 4,
  LEX_COLON = 5,
  LEX_NODE = 6,
  LEX_NS = 7,
  LEX_SEPARATOR = 8,
  LEX_BACKREF = 9,  // \1 .. \9 (rcl numbers them 9 to 17)
  LEX_TOKEN = 18,
  LEX_FORWARD_SLASH = 19,
  LEX_WILD_ONE = 20,
  LEX_WILD_MULTI = 21,
  LEX_DOT = 22,
};

/// The lexeme starting at pos and its length; LEX_EOF with length 0 at the end of text.
std::pair<Lexeme, size_t> lex(const std::string & text, size_t pos);

/// Recursive descent over the lexemes of one argument, as rcl's lookahead parser.
class LexCursor
{
public:
  explicit LexCursor(const std::string & text) : text_(text) {}

  Lexeme peek() const { return lex(text_, pos_).first; }

  /// The lexeme after the next one.
  Lexeme peek2() const;

  size_t position() const { return pos_; }

  /// Moves past the next lexeme and returns its text.
  std::string accept();

  /// Accepts the expected lexeme (its text into *text when given) or fails with rcl's
  /// message.
  bool expect(Lexeme expected, std::string & error, std::string * text = nullptr);

  /// The text not yet accepted.
  std::string rest() const { return text_.substr(pos_); }

private:
  const std::string & text_;
  size_t pos_ = 0;
};

/// rcl's text for a lexeme other than the expected one at a position.
std::string unexpected_lexeme(Lexeme expected, Lexeme actual, size_t position);

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP__ARGUMENTS_LEXER_HPP_
