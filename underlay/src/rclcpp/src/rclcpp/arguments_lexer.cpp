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

// rcl's lexer over one command-line rule: which lexeme starts where, and the cursor that the
// rule parsers move through an argument.

#include "arguments_lexer.hpp"

#include <cstring>
#include <string>
#include <utility>

namespace rclcpp
{
namespace detail
{

namespace
{

// ASCII only, independent of the locale.
bool is_alpha(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c)
{
  return c >= '0' && c <= '9';
}
bool is_alnum(char c)
{
  return is_alpha(c) || is_digit(c);
}

bool starts_with(const std::string & text, size_t pos, const char * prefix)
{
  return text.compare(pos, std::strlen(prefix), prefix) == 0;
}

// A token is [A-Za-z_] followed by alphanumerics, with no two '_' in a row: a second '_' ends
// the token after the first one.
size_t token_length(const std::string & text, size_t pos)
{
  size_t i = pos;
  if (text[i] == '_') {
    ++i;
  }
  while (i < text.size()) {
    if (is_alnum(text[i])) {
      ++i;
    } else if (text[i] == '_') {
      ++i;
      if (i >= text.size() || !is_alnum(text[i])) {
        break;
      }
    } else {
      break;
    }
  }
  return i - pos;
}

}  // namespace

std::pair<Lexeme, size_t> lex(const std::string & text, size_t pos)
{
  if (pos >= text.size()) {
    return {LEX_EOF, 0};
  }
  const char c = text[pos];
  const char next = pos + 1 < text.size() ? text[pos + 1] : '\0';
  switch (c) {
    case '/':
      return {LEX_FORWARD_SLASH, 1};
    case '.':
      return {LEX_DOT, 1};
    case '\\':
      return (next >= '1' && next <= '9') ? std::make_pair(LEX_BACKREF, size_t(2)) :
                                            std::make_pair(LEX_NONE, size_t(1));
    case '~':
      return next == '/' ? std::make_pair(LEX_TILDE_SLASH, size_t(2)) :
                           std::make_pair(LEX_NONE, size_t(1));
    case '*':
      return next == '*' ? std::make_pair(LEX_WILD_MULTI, size_t(2)) :
                           std::make_pair(LEX_WILD_ONE, size_t(1));
    case ':':
      return next == '=' ? std::make_pair(LEX_SEPARATOR, size_t(2)) :
                           std::make_pair(LEX_COLON, size_t(1));
    default:
      break;
  }
  if (c == '_' && next == '_') {
    if (starts_with(text, pos, "__ns")) {
      return {LEX_NS, 4};
    }
    if (starts_with(text, pos, "__node") || starts_with(text, pos, "__name")) {
      return {LEX_NODE, 6};
    }
    return {LEX_NONE, 1};
  }
  if (starts_with(text, pos, "rostopic://")) {
    return {LEX_URL_TOPIC, 11};
  }
  if (starts_with(text, pos, "rosservice://")) {
    return {LEX_URL_SERVICE, 13};
  }
  if (c == '_' || is_alpha(c)) {
    return {LEX_TOKEN, token_length(text, pos)};
  }
  return {LEX_NONE, 1};
}

Lexeme LexCursor::peek2() const
{
  const auto first = lex(text_, pos_);
  return lex(text_, pos_ + first.second).first;
}

std::string LexCursor::accept()
{
  const auto current = lex(text_, pos_);
  std::string text = text_.substr(pos_, current.second);
  pos_ += current.second;
  return text;
}

bool LexCursor::expect(Lexeme expected, std::string & error, std::string * text)
{
  const Lexeme actual = peek();
  if (actual != expected) {
    error = unexpected_lexeme(expected, actual, pos_);
    return false;
  }
  std::string accepted = accept();
  if (text) {
    *text = accepted;
  }
  return true;
}

std::string unexpected_lexeme(Lexeme expected, Lexeme actual, size_t position)
{
  return "Expected lexeme type (" + std::to_string(expected) + ") got (" + std::to_string(actual) +
         ") at " + std::to_string(position);
}

}  // namespace detail
}  // namespace rclcpp
