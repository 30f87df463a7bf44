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

// Content filter expressions: tokens, a recursive-descent parser that resolves fields against
// the message's introspection data, and the evaluation of the tree on a message.

#include "rclcpp/detail/content_filter.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "rclcpp/detail/cdr.hpp"
#include "rosidl_typesupport_introspection_cpp/field_types.hpp"
#include "rosidl_typesupport_introspection_cpp/message_introspection.hpp"

namespace rclcpp
{
namespace detail
{

namespace
{

namespace introspection = rosidl_typesupport_introspection_cpp;

// A literal or a field's value.
struct Value
{
  // Only the member that matches kind carries meaning: number for Number, text for String, flag
  // for Bool; the others keep their defaults.
  enum class Kind { Number, String, Bool } kind = Kind::Number;
  long double number = 0;
  std::string text;
  bool flag = false;
};

// Phrases for type-mismatch errors; any kind other than Number or String, which here can only be
// Bool, reads "a boolean".
const char * kind_name(Value::Kind kind)
{
  switch (kind) {
    case Value::Kind::Number:
      return "a number";
    case Value::Kind::String:
      return "a string";
    default:
      return "a boolean";
  }
}

enum class TokenType {
  Identifier,
  Number,
  String,
  Parameter,
  Operator,
  LeftParen,
  RightParen,
  End
};

// position is the byte offset of the token's first character in its source, used in error texts;
// the End token takes the source length.
struct Token
{
  TokenType type;
  std::string text;
  size_t position;
};

// Upper-cases a copy, passing each char as unsigned char so bytes above 127 never reach
// std::toupper as negative values.
std::string upper(std::string text)
{
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return static_cast<char>(std::toupper(c));
  });
  return text;
}

// Splits an expression (or a parameter) into tokens; throws std::invalid_argument at a
// character that starts none.
std::vector<Token> tokenize(const std::string & source, const std::string & what)
{
  std::vector<Token> tokens;
  size_t i = 0;
  // Reports i, the current scan position: for an unterminated string that is still the opening
  // quote, for '!' its own offset.
  const auto fail = [&](const std::string & why) {
    throw std::invalid_argument(what + ": " + why + " at position " + std::to_string(i));
  };
  while (i < source.size()) {
    const char c = source[i];
    const size_t start = i;
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '\'' || c == '"' || c == '`') {
      // A quoted string; the closing quote is the same character.
      const size_t end = source.find(c, i + 1);
      // There are no escapes: the string ends at the first later occurrence of its opening quote,
      // so 'a"b' yields the text a"b.
      if (end == std::string::npos) {
        fail("unterminated string");
      }
      tokens.push_back({TokenType::String, source.substr(i + 1, end - i - 1), start});
      i = end + 1;
    } else if (c == '%') {
      ++i;
      while (i < source.size() && std::isdigit(static_cast<unsigned char>(source[i]))) {
        ++i;
      }
      // i only moved past the '%' if digits followed; "%2" gives a Parameter token with text "2",
      // while a bare "%" is rejected.
      if (i == start + 1) {
        fail("'%' without a parameter number");
      }
      tokens.push_back({TokenType::Parameter, source.substr(start + 1, i - start - 1), start});
    } else if (
      std::isdigit(static_cast<unsigned char>(c)) ||
      ((c == '-' || c == '+' || c == '.') && i + 1 < source.size() &&
       (std::isdigit(static_cast<unsigned char>(source[i + 1])) || source[i + 1] == '.'))) {
      // strtold decides where the number ends, so "1e3", "-2.5" and "+.5" each become one token; a
      // sign or dot counts as a number start only when a digit or dot follows.
      char * end = nullptr;
      std::strtold(source.c_str() + i, &end);
      i = static_cast<size_t>(end - source.c_str());
      if (i == start) {
        fail("malformed number");
      }
      tokens.push_back({TokenType::Number, source.substr(start, i - start), start});
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      // Dots are kept inside identifiers, so a nested path such as "a.b.c" is a single token that
      // resolve_field splits later.
      while (i < source.size() && (std::isalnum(static_cast<unsigned char>(source[i])) ||
                                   source[i] == '_' || source[i] == '.')) {
        ++i;
      }
      tokens.push_back({TokenType::Identifier, source.substr(start, i - start), start});
    } else if (c == '(' || c == ')') {
      tokens.push_back({c == '(' ? TokenType::LeftParen : TokenType::RightParen, {c}, start});
      ++i;
    } else if (c == '=' || c == '<' || c == '>' || c == '!') {
      std::string op(1, c);
      // Two-character operators are "<=", ">=", "<>", "!=" and "=="; a lone '!' is the only single
      // character refused.
      if (i + 1 < source.size() && (source[i + 1] == '=' || (c == '<' && source[i + 1] == '>'))) {
        op += source[i + 1];
      }
      if (op == "!") {
        fail("'!' without '='");
      }
      tokens.push_back({TokenType::Operator, op, start});
      i += op.size();
    } else {
      fail(std::string("unexpected character '") + c + "'");
    }
  }
  // The End sentinel lets the parser peek past the last real token without a bounds check.
  tokens.push_back({TokenType::End, "", source.size()});
  return tokens;
}

// A field: where its value sits in a message and its type.
struct Field
{
  std::string path;
  size_t offset = 0;
  uint8_t type_id = 0;
  Value::Kind kind = Value::Kind::Number;
};

// Walks a dotted path one segment at a time, looking each name up in the current message's members
// and summing member offsets, so "a.b" ends at the offset of a plus the offset of b inside a.
Field resolve_field(const introspection::MessageMembers * members, const std::string & path)
{
  Field field;
  field.path = path;
  size_t begin = 0;
  for (;;) {
    const size_t dot = path.find('.', begin);
    // With no further dot the npos length takes the rest of the path; otherwise the segment runs
    // from begin up to the dot.
    const std::string name = path.substr(begin, dot == std::string::npos ? dot : dot - begin);
    const introspection::MessageMember * member = nullptr;
    for (uint32_t m = 0; m < members->member_count_; ++m) {
      if (name == members->members_[m].name_) {
        member = &members->members_[m];
      }
    }
    if (member == nullptr) {
      throw std::invalid_argument(
        "no field '" + name + "' in " + std::string(members->message_namespace_) +
        "::" + members->message_name_ + " (in '" + path + "')");
    }
    // Arrays and sequences are refused at every level of the path, not only at its last segment.
    if (member->is_array_) {
      throw std::invalid_argument(
        "field '" + path + "' is a sequence or array; filters compare single values");
    }
    field.offset += member->offset_;
    if (dot == std::string::npos) {
      // type_id is kept so read_field knows the C++ type stored at the summed offset; kind drives
      // the parser's type checks.
      field.type_id = member->type_id_;
      switch (member->type_id_) {
        case introspection::ROS_TYPE_MESSAGE:
          throw std::invalid_argument(
            "field '" + path + "' is a message; name one of its fields with a dot");
        case introspection::ROS_TYPE_STRING:
          field.kind = Value::Kind::String;
          break;
        case introspection::ROS_TYPE_WSTRING:
          throw std::invalid_argument("field '" + path + "' is a wstring, which filters skip");
        case introspection::ROS_TYPE_BOOLEAN:
          field.kind = Value::Kind::Bool;
          break;
        default:
          field.kind = Value::Kind::Number;
      }
      return field;
    }
    // A segment followed by a dot must itself be a nested message, whose members become the table
    // for the next segment.
    if (member->type_id_ != introspection::ROS_TYPE_MESSAGE) {
      throw std::invalid_argument("field '" + path.substr(0, dot) + "' has no fields");
    }
    members = static_cast<const introspection::MessageMembers *>(member->members_->data);
    begin = dot + 1;
  }
}

// Copies through memcpy rather than dereferencing a cast pointer, so the read does not depend on
// the field's alignment.
template <typename T>
long double read_number(const uint8_t * where)
{
  T value;
  std::memcpy(&value, where, sizeof(T));
  return static_cast<long double>(value);
}

// Reads the field's current value from a message object of the type the Field was resolved
// against; the offset is only valid for that type.
Value read_field(const Field & field, const void * message)
{
  const uint8_t * where = static_cast<const uint8_t *>(message) + field.offset;
  Value value;
  value.kind = field.kind;
  switch (field.type_id) {
    case introspection::ROS_TYPE_STRING:
      value.text = *reinterpret_cast<const std::string *>(where);
      break;
    case introspection::ROS_TYPE_BOOLEAN:
      value.flag = *reinterpret_cast<const bool *>(where);
      break;
    case introspection::ROS_TYPE_FLOAT:
      value.number = read_number<float>(where);
      break;
    case introspection::ROS_TYPE_DOUBLE:
      value.number = read_number<double>(where);
      break;
    case introspection::ROS_TYPE_LONG_DOUBLE:
      value.number = read_number<long double>(where);
      break;
    case introspection::ROS_TYPE_WCHAR:
      value.number = read_number<char16_t>(where);
      break;
    case introspection::ROS_TYPE_INT8:
      value.number = read_number<int8_t>(where);
      break;
    case introspection::ROS_TYPE_INT16:
      value.number = read_number<int16_t>(where);
      break;
    case introspection::ROS_TYPE_UINT16:
      value.number = read_number<uint16_t>(where);
      break;
    case introspection::ROS_TYPE_INT32:
      value.number = read_number<int32_t>(where);
      break;
    case introspection::ROS_TYPE_UINT32:
      value.number = read_number<uint32_t>(where);
      break;
    case introspection::ROS_TYPE_INT64:
      value.number = read_number<int64_t>(where);
      break;
    case introspection::ROS_TYPE_UINT64:
      value.number = read_number<uint64_t>(where);
      break;
    // Every remaining type id is read as a single unsigned byte.
    default:  // char, octet, uint8
      value.number = read_number<uint8_t>(where);
  }
  return value;
}

// A pattern of LIKE: % matches any run of characters, _ any one.
bool like(const std::string & text, const std::string & pattern)
{
  // Greedy wildcard match with one backtrack point: star remembers the last '%', resume the text
  // position it is retried from. Example: "abc" against "a%c" matches 'a', records the '%', fails
  // 'c' against 'b', retries one character later and matches 'c'.
  size_t t = 0, p = 0, star = std::string::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '_' || pattern[p] == text[t])) {
      ++t;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '%') {
      star = p++;
      resume = t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  // Trailing '%' can match the empty rest, so "ab" matches "ab%%".
  while (p < pattern.size() && pattern[p] == '%') {
    ++p;
  }
  return p == pattern.size();
}

}  // namespace

// A node of the parsed expression.
struct ContentFilterExpression::Node
{
  // A default-constructed node is True, which is what a blank expression parses to.
  enum class Type { Or, And, Not, Compare, Between, Like, True } type = Type::True;
  std::vector<std::unique_ptr<Node>> children;
  // Operands of a predicate: fields (when is_field) or literals.
  struct Operand
  {
    bool is_field = false;
    Field field;
    Value literal;
    // The parser uses kind() before any message exists, to check that the operands of a predicate
    // agree.
    Value::Kind kind() const { return is_field ? field.kind : literal.kind; }
    // Fields are read from the message on each evaluation; literals, including substituted
    // parameters, are fixed at parse time.
    Value value(const void * message) const
    {
      return is_field ? read_field(field, message) : literal;
    }
  };
  std::vector<Operand> operands;
  std::string op;
  bool negated = false;

  bool evaluate(const void * message) const
  {
    switch (type) {
      case Type::True:
        return true;
      // std::any_of and std::all_of stop at the first deciding child, so later children are not
      // evaluated.
      case Type::Or:
        return std::any_of(
          children.begin(), children.end(), [&](const auto & c) { return c->evaluate(message); });
      case Type::And:
        return std::all_of(
          children.begin(), children.end(), [&](const auto & c) { return c->evaluate(message); });
      case Type::Not:
        return !children[0]->evaluate(message);
      case Type::Compare:
        return compare(operands[0].value(message), op, operands[1].value(message));
      // Inclusive on both ends; with NOT BETWEEN, negated flips the result through the inequality.
      case Type::Between: {
        const Value v = operands[0].value(message);
        const bool inside = compare(v, ">=", operands[1].value(message)) &&
                            compare(v, "<=", operands[2].value(message));
        return inside != negated;
      }
      default:
        // The remaining type is Like; the parser guarantees both operands are strings here.
        return like(operands[0].value(message).text, operands[1].value(message).text) != negated;
    }
  }

  // Only left.kind is consulted because the parser has already required every operand of a
  // predicate to share the first one's kind.
  static bool compare(const Value & left, const std::string & op, const Value & right)
  {
    int order = 0;
    if (left.kind == Value::Kind::String) {
      order = left.text.compare(right.text);
    } else if (left.kind == Value::Kind::Bool) {
      order = static_cast<int>(left.flag) - static_cast<int>(right.flag);
    } else {
      order = left.number < right.number ? -1 : (left.number > right.number ? 1 : 0);
    }
    if (op == "=") {
      return order == 0;
    }
    if (op == "<>" || op == "!=") {
      return order != 0;
    }
    if (op == "<") {
      return order < 0;
    }
    if (op == "<=") {
      return order <= 0;
    }
    if (op == ">") {
      return order > 0;
    }
    // Every operator not matched above is evaluated as ">=".
    return order >= 0;
  }
};

namespace
{

using Node = ContentFilterExpression::Node;

// Recursive descent over the tokens of an expression.
class Parser
{
public:
  Parser(
    const introspection::MessageMembers * members, const std::string & expression,
    const std::vector<std::string> & parameters)
  : members_(members),
    expression_(expression),
    parameters_(parameters),
    tokens_(tokenize(expression, "filter expression '" + expression + "'"))
  {
  }

  // The whole input must form one condition: text left after it, such as a stray ')', is an error.
  std::unique_ptr<Node> parse()
  {
    auto root = condition();
    if (peek().type != TokenType::End) {
      fail("unexpected '" + peek().text + "'");
    }
    return root;
  }

private:
  const Token & peek() const { return tokens_[next_]; }
  const Token & take() { return tokens_[next_++]; }

  // Keywords are identifiers compared case-insensitively, so "and", "And" and "AND" all match; on
  // a match the token is consumed.
  bool keyword(const char * word)
  {
    if (peek().type == TokenType::Identifier && upper(peek().text) == word) {
      ++next_;
      return true;
    }
    return false;
  }

  [[noreturn]] void fail(const std::string & why) const
  {
    throw std::invalid_argument(
      "filter expression '" + expression_ + "': " + why + " at position " +
      std::to_string(peek().position));
  }

  // Parses one part, then gathers further parts while the keyword repeats; a single part is
  // returned unwrapped, so "a = 1" yields a Compare node with no Or or And around it.
  std::unique_ptr<Node> chain(
    Node::Type type, std::unique_ptr<Node> (Parser::*part)(), const char * word)
  {
    auto first = (this->*part)();
    if (peek().type != TokenType::Identifier || upper(peek().text) != word) {
      return first;
    }
    auto node = std::make_unique<Node>();
    node->type = type;
    node->children.push_back(std::move(first));
    while (keyword(word)) {
      node->children.push_back((this->*part)());
    }
    return node;
  }

  // OR binds loosest, then AND, then NOT and parentheses, giving the usual precedence: "a = 1 OR b
  // = 2 AND c = 3" groups the AND first.
  std::unique_ptr<Node> condition() { return chain(Node::Type::Or, &Parser::term, "OR"); }
  std::unique_ptr<Node> term() { return chain(Node::Type::And, &Parser::factor, "AND"); }

  // NOT recurses into factor, so "NOT NOT x = 1" nests two Not nodes; parentheses restart at
  // condition.
  std::unique_ptr<Node> factor()
  {
    if (keyword("NOT")) {
      auto node = std::make_unique<Node>();
      node->type = Node::Type::Not;
      node->children.push_back(factor());
      return node;
    }
    if (peek().type == TokenType::LeftParen) {
      take();
      auto inner = condition();
      if (peek().type != TokenType::RightParen) {
        fail("')' expected");
      }
      take();
      return inner;
    }
    return predicate();
  }

  std::unique_ptr<Node> predicate()
  {
    auto node = std::make_unique<Node>();
    node->operands.push_back(operand());
    // A NOT here belongs to the predicate and is allowed only before BETWEEN or LIKE; "x NOT = 1"
    // ends in the final error.
    node->negated = keyword("NOT");
    if (keyword("BETWEEN")) {
      node->type = Node::Type::Between;
      node->operands.push_back(operand());
      // The AND of BETWEEN is consumed here, so the enclosing AND chain never sees it: "x BETWEEN
      // 1 AND 5 AND y = 2" has two And children.
      if (!keyword("AND")) {
        fail("AND of BETWEEN expected");
      }
      node->operands.push_back(operand());
    } else if (keyword("LIKE")) {
      node->type = Node::Type::Like;
      node->operands.push_back(operand());
      if (
        node->operands[0].kind() != Value::Kind::String ||
        node->operands[1].kind() != Value::Kind::String) {
        fail("LIKE compares strings");
      }
    } else if (!node->negated && peek().type == TokenType::Operator) {
      node->type = Node::Type::Compare;
      node->op = take().text;
      node->operands.push_back(operand());
    } else {
      fail("comparison, BETWEEN or LIKE expected");
    }
    // Every operand must match the kind of the first, which covers the right side of a comparison
    // and both bounds of BETWEEN.
    for (size_t i = 1; i < node->operands.size(); ++i) {
      if (node->operands[i].kind() != node->operands[0].kind()) {
        fail(
          std::string("cannot compare ") + kind_name(node->operands[0].kind()) + " with " +
          kind_name(node->operands[i].kind()));
      }
    }
    return node;
  }

  // An operand is a parameter, a field path, or a literal; TRUE and FALSE are read as boolean
  // literals even though they tokenize as identifiers.
  Node::Operand operand()
  {
    const Token token = take();
    Node::Operand result;
    if (token.type == TokenType::Parameter) {
      const size_t index = std::strtoul(token.text.c_str(), nullptr, 10);
      if (index >= parameters_.size()) {
        // Stepping back makes the error position point at the offending token rather than at the
        // one after it.
        next_--;
        fail("parameter %" + token.text + " not given");
      }
      result.literal = parameter_literal(index);
      return result;
    }
    if (
      token.type == TokenType::Identifier && upper(token.text) != "TRUE" &&
      upper(token.text) != "FALSE") {
      result.is_field = true;
      result.field = resolve_field(members_, token.text);
      return result;
    }
    if (!literal(token, result.literal)) {
      next_--;
      fail("field or value expected");
    }
    return result;
  }

  static bool literal(const Token & token, Value & value)
  {
    if (token.type == TokenType::String) {
      value.kind = Value::Kind::String;
      value.text = token.text;
      return true;
    }
    if (token.type == TokenType::Number) {
      value.kind = Value::Kind::Number;
      value.number = std::strtold(token.text.c_str(), nullptr);
      return true;
    }
    if (
      token.type == TokenType::Identifier &&
      (upper(token.text) == "TRUE" || upper(token.text) == "FALSE")) {
      value.kind = Value::Kind::Bool;
      value.flag = upper(token.text) == "TRUE";
      return true;
    }
    return false;
  }

  // Each parameter text is tokenized on its own and must be exactly one literal followed by End,
  // hence the size of two; "5 6" or a field name is rejected.
  Value parameter_literal(size_t index) const
  {
    const std::string what = "filter parameter %" + std::to_string(index);
    const auto tokens = tokenize(parameters_[index], what);
    Value value;
    if (tokens.size() != 2 || !literal(tokens[0], value)) {
      throw std::invalid_argument(
        what + " ('" + parameters_[index] +
        "') is not one literal ('text', a number, TRUE or FALSE)");
    }
    return value;
  }

  // The references point at the caller's strings, so a Parser must not outlive the expression and
  // parameters it was built from.
  const introspection::MessageMembers * members_;
  const std::string & expression_;
  const std::vector<std::string> & parameters_;
  std::vector<Token> tokens_;
  size_t next_ = 0;
};

}  // namespace

// Tokenizing and parsing happen here, so any malformed expression, unknown field or missing
// parameter throws from the constructor.
ContentFilterExpression::ContentFilterExpression(
  const rosidl_message_type_support_t * type_support, const std::string & expression,
  const std::vector<std::string> & parameters)
: type_support_(type_support), expression_(expression)
{
  const auto * members = message_members(type_support);
  const bool blank = std::all_of(
    expression.begin(), expression.end(), [](unsigned char c) { return std::isspace(c); });
  // A blank or whitespace-only expression becomes a True root without tokenizing, and its
  // parameters are not examined.
  root_ = blank ? std::make_unique<Node>() : Parser(members, expression, parameters).parse();
}

ContentFilterExpression::~ContentFilterExpression() = default;

bool ContentFilterExpression::matches(const void * message) const
{
  return root_->evaluate(message);
}

bool ContentFilterExpression::matches_serialized(const uint8_t * data, size_t size) const
{
  // A filter that accepts everything skips the allocation and decoding below.
  if (root_->type == Node::Type::True) {
    return true;
  }
  const auto * members = message_members(type_support_);
  // A message of the type, made and released here: the middleware may call this from several
  // threads at once.
  std::unique_ptr<void, void (*)(void *)> storage(
    ::operator new (members->size_of_, std::align_val_t{alignof(std::max_align_t)}),
    [](void * p) { ::operator delete (p, std::align_val_t{alignof(std::max_align_t)}); });
  // The storage must hold a fully initialised message before decoding writes into it and before
  // fini_function can tear it down.
  members->init_function(storage.get(), rosidl_runtime_cpp::MessageInitialization::ALL);
  bool result = false;
  // Any std::exception from decoding or evaluation counts as no match, so a malformed payload is
  // filtered out rather than thrown to the caller.
  try {
    cdr_deserialize(type_support_, data, size, storage.get());
    result = matches(storage.get());
  } catch (const std::exception &) {
    result = false;
  }
  // Runs after the try block on both outcomes, before unique_ptr frees the raw memory.
  members->fini_function(storage.get());
  return result;
}

}  // namespace detail
}  // namespace rclcpp
