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

// The node parameter store: declaring, setting, undeclaring and querying parameters. Expected
// behaviour and texts are those of rclcpp (Humble): node_parameters.cpp. Parameter values are
// in test_parameter_value.cpp.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "rcl_interfaces/msg/parameter_descriptor.hpp"
#include "rclcpp/detail/node_parameters.hpp"
#include "rclcpp/exceptions.hpp"
#include "rclcpp/parameter.hpp"
#include "rclcpp/parameter_value.hpp"

namespace
{

using rclcpp::ParameterValue;
using Descriptor = rcl_interfaces::msg::ParameterDescriptor;

// Builds a descriptor whose only non-default field is dynamic_typing. The tests use it for three
// things: letting an override change the declared type, letting set_parameter change type (as with
// "any"), and allowing undeclaration. It also shows that a typed declaration without a default
// rejects it with std::invalid_argument.
Descriptor dynamic_descriptor()
{
  Descriptor d;
  d.dynamic_typing = true;
  return d;
}

// Builds a descriptor with exactly one IntegerRange entry, which declare_parameter checks the
// value against. With (0, 10, 2), the default 4 is accepted and an override of 7 is rejected. In
// the case "integer above the range", step is 0 and the value 11 lies past to_value 10.
Descriptor integer_range(int64_t from, int64_t to, uint64_t step)
{
  Descriptor d;
  rcl_interfaces::msg::IntegerRange range;
  range.from_value = from;
  range.to_value = to;
  range.step = step;
  d.integer_range.push_back(range);
  return d;
}

// Builds a descriptor with exactly one FloatingPointRange entry. With (0.0, 1.0, 0.1), the value
// 0.3 must count as on a step. In binary floating point 0.3 is not exactly three steps of 0.1, so
// acceptance needs a tolerance in the store's check.
Descriptor double_range(double from, double to, double step)
{
  Descriptor d;
  rcl_interfaces::msg::FloatingPointRange range;
  range.from_value = from;
  range.to_value = to;
  range.step = step;
  d.floating_point_range.push_back(range);
  return d;
}

// Selects which branch of the loop below checks a case. There is one branch for success and one
// for each of the two exception types that declare_parameter is expected to throw.
enum class Outcome { value, type_error, value_error };

// One row of the declaration table. The name declared is always "x". overrides is the map given to
// the store's constructor, so a key other than "x" must have no effect.
struct DeclareCase
{
  std::string label;
  ParameterValue default_value;
  std::map<std::string, ParameterValue> overrides;
  Descriptor descriptor;
  // Passed as the fourth argument of declare_parameter. When true, the default is kept even if an
  // override exists. That includes an override of the wrong type, which would otherwise throw.
  bool ignore_override;
  Outcome outcome;
  // Unused when outcome is an error. Error rows leave it default-constructed with {}.
  ParameterValue expected;  // for Outcome::value
  // Compared against the whole exception text, so any change in wording in the store breaks the
  // matching row.
  std::string what;         // for the errors
};

TEST(DeclareParameter, overrides_types_and_ranges)
{
  // The rows cover four groups: override presence and precedence, type mismatch between the
  // default and the override, range checks on the final value, and a statically typed parameter
  // with no value at all.
  const std::vector<DeclareCase> cases = {
    {"default kept without override",
     ParameterValue(5),
     {},
     Descriptor(),
     false,
     Outcome::value,
     ParameterValue(5),
     ""},
    {"override replaces default",
     ParameterValue(5),
     {{"x", ParameterValue(7)}},
     Descriptor(),
     false,
     Outcome::value,
     ParameterValue(7),
     ""},
    {"ignore_override keeps default",
     ParameterValue(5),
     {{"x", ParameterValue(7)}},
     Descriptor(),
     true,
     Outcome::value,
     ParameterValue(5),
     ""},
    {"override of another name ignored",
     ParameterValue(5),
     {{"y", ParameterValue(7)}},
     Descriptor(),
     false,
     Outcome::value,
     ParameterValue(5),
     ""},
    {"integer override for a double",
     ParameterValue(1.0),
     {{"x", ParameterValue(1)}},
     Descriptor(),
     false,
     Outcome::type_error,
     {},
     "parameter 'x' has invalid type: Wrong parameter type, parameter {x} is of type "
     "{double}, setting it to {integer} is not allowed."},
    {"string override for an integer",
     ParameterValue(15),
     {{"x", ParameterValue("fast")}},
     Descriptor(),
     false,
     Outcome::type_error,
     {},
     "parameter 'x' has invalid type: Wrong parameter type, parameter {x} is of type "
     "{integer}, setting it to {string} is not allowed."},
    {"wrong override type ignored when told to",
     ParameterValue(1.0),
     {{"x", ParameterValue(1)}},
     Descriptor(),
     true,
     Outcome::value,
     ParameterValue(1.0),
     ""},
    {"dynamic typing takes any override",
     ParameterValue(1.0),
     {{"x", ParameterValue(1)}},
     dynamic_descriptor(),
     false,
     Outcome::value,
     ParameterValue(1),
     ""},
    {"integer in range on a step",
     ParameterValue(4),
     {},
     integer_range(0, 10, 2),
     false,
     Outcome::value,
     ParameterValue(4),
     ""},
    {"integer at the upper bound off the step",
     ParameterValue(9),
     {},
     integer_range(1, 9, 4),
     false,
     Outcome::value,
     ParameterValue(9),
     ""},
    {"integer override off the step",
     ParameterValue(4),
     {{"x", ParameterValue(7)}},
     integer_range(0, 10, 2),
     false,
     Outcome::value_error,
     {},
     "parameter 'x' could not be set: Parameter {x} doesn't comply with integer range."},
    {"integer above the range",
     ParameterValue(11),
     {},
     integer_range(0, 10, 0),
     false,
     Outcome::value_error,
     {},
     "parameter 'x' could not be set: Parameter {x} doesn't comply with integer range."},
    {"double on a step within rounding",
     ParameterValue(0.3),
     {},
     double_range(0.0, 1.0, 0.1),
     false,
     Outcome::value,
     ParameterValue(0.3),
     ""},
    {"double outside the range",
     ParameterValue(1.5),
     {},
     double_range(0.0, 1.0, 0.0),
     false,
     Outcome::value_error,
     {},
     "parameter 'x' could not be set: Parameter {x} doesn't comply with floating point range."},
    {"statically typed without any value",
     ParameterValue(),
     {},
     Descriptor(),
     false,
     Outcome::type_error,
     {},
     "parameter 'x' has invalid type: cannot declare a statically typed parameter with an "
     "uninitialized value"},
  };
  for (const auto & c : cases) {
    // A fresh store per case is needed: declaring "x" twice in one store throws
    // ParameterAlreadyDeclaredException, as name_rules shows.
    rclcpp::detail::NodeParameters store(c.overrides, "/node");
    switch (c.outcome) {
      case Outcome::value:
        // Both the value returned by declare_parameter and the value read back afterwards are
        // checked. This catches a store that returns one value but keeps another.
        EXPECT_EQ(
          c.expected,
          store.declare_parameter("x", c.default_value, c.descriptor, c.ignore_override))
          << c.label;
        EXPECT_EQ(c.expected, store.get_parameter("x").get_parameter_value()) << c.label;
        break;
      case Outcome::type_error:
        try {
          store.declare_parameter("x", c.default_value, c.descriptor, c.ignore_override);
          ADD_FAILURE() << c.label << ": no exception";
        } catch (const rclcpp::exceptions::InvalidParameterTypeException & e) {
          EXPECT_EQ(c.what, e.what()) << c.label;
        }
        // A failed declaration must leave nothing behind. Otherwise a later declare of "x" would
        // hit the already-declared error.
        EXPECT_FALSE(store.has_parameter("x")) << c.label;
        break;
      case Outcome::value_error:
        try {
          store.declare_parameter("x", c.default_value, c.descriptor, c.ignore_override);
          ADD_FAILURE() << c.label << ": no exception";
        } catch (const rclcpp::exceptions::InvalidParameterValueException & e) {
          EXPECT_EQ(c.what, e.what()) << c.label;
        }
        EXPECT_FALSE(store.has_parameter("x")) << c.label;
        break;
    }
  }
}

TEST(DeclareParameter, name_rules)
{
  rclcpp::detail::NodeParameters store({}, "/node");
  try {
    store.declare_parameter("", ParameterValue(1));
    FAIL() << "no exception";
  } catch (const rclcpp::exceptions::InvalidParametersException & e) {
    EXPECT_STREQ("parameter name must not be empty", e.what());
  }
  // The first declare succeeds. The second declare of the same name throws, and the stored value
  // stays 1, as checked below.
  store.declare_parameter("x", ParameterValue(1));
  try {
    store.declare_parameter("x", ParameterValue(2));
    FAIL() << "no exception";
  } catch (const rclcpp::exceptions::ParameterAlreadyDeclaredException & e) {
    EXPECT_STREQ("parameter 'x' has already been declared", e.what());
  }
  EXPECT_EQ(1, store.get_parameter("x").as_int());
}

TEST(DeclareParameter, statically_typed_without_default)
{
  rclcpp::detail::NodeParameters store({{"given", ParameterValue(3)}}, "/node");
  // A typed declaration takes its value from the override. Here the integer 3 matches
  // PARAMETER_INTEGER.
  EXPECT_EQ(3, store.declare_parameter("given", rclcpp::PARAMETER_INTEGER).get<int>());

  // With no override, the parameter is declared but holds no value. has_parameter is true, but
  // get_parameter throws ParameterUninitializedException and the bool form of get_parameter
  // returns false.
  const ParameterValue & missing = store.declare_parameter("missing", rclcpp::PARAMETER_DOUBLE);
  EXPECT_EQ(rclcpp::PARAMETER_NOT_SET, missing.get_type());
  EXPECT_TRUE(store.has_parameter("missing"));
  try {
    store.get_parameter("missing");
    FAIL() << "no exception";
  } catch (const rclcpp::exceptions::ParameterUninitializedException & e) {
    EXPECT_STREQ("parameter 'missing' is not initialized", e.what());
  }
  rclcpp::Parameter out;
  EXPECT_FALSE(store.get_parameter("missing", out));
  // The declared type is double, so an integer is refused even though the parameter has no value
  // yet. A double succeeds and initializes it.
  EXPECT_FALSE(store.set_parameter(rclcpp::Parameter("missing", 1)).successful);
  EXPECT_TRUE(store.set_parameter(rclcpp::Parameter("missing", 2.5)).successful);
  EXPECT_DOUBLE_EQ(2.5, store.get_parameter("missing").as_double());

  // Two typed declarations are refused with std::invalid_argument: one that declares
  // PARAMETER_NOT_SET as the type, and one that combines a fixed type with a dynamic_typing
  // descriptor.
  EXPECT_THROW(store.declare_parameter("unset", rclcpp::PARAMETER_NOT_SET), std::invalid_argument);
  EXPECT_THROW(
    store.declare_parameter("dyn", rclcpp::PARAMETER_INTEGER, dynamic_descriptor()),
    std::invalid_argument);
}

TEST(DeclareParameter, typed_declaration_rejects_override_of_other_type)
{
  // The override "fast" is a string, but the declared type is integer. The declaration therefore
  // throws the same message as a default/override mismatch.
  rclcpp::detail::NodeParameters store({{"rate", ParameterValue("fast")}}, "/node");
  try {
    store.declare_parameter("rate", rclcpp::PARAMETER_INTEGER);
    FAIL() << "no exception";
  } catch (const rclcpp::exceptions::InvalidParameterTypeException & e) {
    EXPECT_STREQ(
      "parameter 'rate' has invalid type: Wrong parameter type, parameter {rate} is of type "
      "{integer}, setting it to {string} is not allowed.",
      e.what());
  }
}

TEST(GetParameter, undeclared)
{
  rclcpp::detail::NodeParameters store({}, "/node");
  try {
    store.get_parameter("nope");
    FAIL() << "no exception";
  } catch (const rclcpp::exceptions::ParameterNotDeclaredException & e) {
    // For an undeclared get, the exception text is just the parameter name, with no surrounding
    // sentence.
    EXPECT_STREQ("nope", e.what());
  }
  rclcpp::Parameter out;
  EXPECT_FALSE(store.get_parameter("nope", out));
  EXPECT_FALSE(store.has_parameter("nope"));
  // describe_parameter on an undeclared name throws, unlike the bool form of get_parameter, which
  // only returns false.
  EXPECT_THROW(store.describe_parameter("nope"), rclcpp::exceptions::ParameterNotDeclaredException);
}

TEST(SetParameter, rules)
{
  Descriptor read_only;
  read_only.read_only = true;
  rclcpp::detail::NodeParameters store({}, "/node");
  store.declare_parameter("count", ParameterValue(1));
  store.declare_parameter("fixed", ParameterValue(1), read_only);
  store.declare_parameter("any", ParameterValue(1), dynamic_descriptor());

  struct Case
  {
    rclcpp::Parameter parameter;
    bool successful;
    std::string reason;
  };
  // The rows run in order against one store. After the first row, count is 2, and the later
  // refused rows must leave it at 2.
  const std::vector<Case> cases = {
    {rclcpp::Parameter("count", 2), true, ""},
    {rclcpp::Parameter("count", "two"), false,
     "Wrong parameter type, parameter {count} is of type {integer}, setting it to {string} "
     "is not allowed."},
    {rclcpp::Parameter("fixed", 2), false,
     "parameter 'fixed' cannot be set because it is "
     "read-only"},
    {rclcpp::Parameter("any", "text"), true, ""},
    {rclcpp::Parameter("count"), false, "cannot undeclare a statically typed parameter"},
  };
  for (const auto & c : cases) {
    const auto result = store.set_parameter(c.parameter);
    EXPECT_EQ(c.successful, result.successful) << c.parameter.get_name();
    // reason must be empty on success, so no text may leak into a successful result.
    EXPECT_EQ(c.reason, result.reason) << c.parameter.get_name();
  }
  EXPECT_EQ(2, store.get_parameter("count").as_int());
  EXPECT_EQ(1, store.get_parameter("fixed").as_int());
  EXPECT_EQ("text", store.get_parameter("any").as_string());
  // After a dynamic change to a string, the descriptor's type follows the new value.
  EXPECT_EQ(rclcpp::PARAMETER_STRING, store.describe_parameter("any").type);

  try {
    // An undeclared name makes set_parameter throw, rather than return an unsuccessful result like
    // the refused rows above.
    store.set_parameter(rclcpp::Parameter("nope", 1));
    FAIL() << "no exception";
  } catch (const rclcpp::exceptions::ParameterNotDeclaredException & e) {
    EXPECT_STREQ("parameter 'nope' cannot be set because it was not declared", e.what());
  }

  // A dynamically typed parameter set to "not set" is undeclared.
  EXPECT_TRUE(store.set_parameter(rclcpp::Parameter("any")).successful);
  EXPECT_FALSE(store.has_parameter("any"));
}

TEST(SetParameter, atomically_sets_all_or_nothing)
{
  rclcpp::detail::NodeParameters store({}, "/node");
  store.declare_parameter("a", ParameterValue(1));
  store.declare_parameter("b", ParameterValue(1));
  // Because b's string value is refused, the whole batch is rejected, so a keeps its old value 1.
  const auto rejected =
    store.set_parameters_atomically({rclcpp::Parameter("a", 2), rclcpp::Parameter("b", "x")});
  EXPECT_FALSE(rejected.successful);
  EXPECT_EQ(1, store.get_parameter("a").as_int());

  // set_parameters returns one result per input, in input order. It applies a even though b fails.
  const auto each = store.set_parameters({rclcpp::Parameter("a", 2), rclcpp::Parameter("b", "x")});
  ASSERT_EQ(2u, each.size());
  EXPECT_TRUE(each[0].successful);
  EXPECT_FALSE(each[1].successful);
  EXPECT_EQ(2, store.get_parameter("a").as_int());
}

TEST(UndeclareParameter, rules)
{
  // frozen is both dynamic and read-only. The error expected for it names read-only, so that check
  // must come before any typing check.
  Descriptor read_only = dynamic_descriptor();
  read_only.read_only = true;
  rclcpp::detail::NodeParameters store({}, "/node");
  store.declare_parameter("static", ParameterValue(1));
  store.declare_parameter("dynamic", ParameterValue(1), dynamic_descriptor());
  store.declare_parameter("frozen", ParameterValue(1), read_only);

  try {
    store.undeclare_parameter("nope");
    FAIL() << "no exception";
  } catch (const rclcpp::exceptions::ParameterNotDeclaredException & e) {
    EXPECT_STREQ("cannot undeclare parameter 'nope' which has not yet been declared", e.what());
  }
  try {
    store.undeclare_parameter("frozen");
    FAIL() << "no exception";
  } catch (const rclcpp::exceptions::ParameterImmutableException & e) {
    EXPECT_STREQ("cannot undeclare parameter 'frozen' because it is read-only", e.what());
  }
  try {
    store.undeclare_parameter("static");
    FAIL() << "no exception";
  } catch (const rclcpp::exceptions::InvalidParameterTypeException & e) {
    EXPECT_STREQ(
      "parameter 'static' has invalid type: cannot undeclare a statically typed parameter",
      e.what());
  }
  // Only a dynamic, writable parameter can be undeclared.
  store.undeclare_parameter("dynamic");
  EXPECT_FALSE(store.has_parameter("dynamic"));
}

TEST(ParameterStore, queries)
{
  // The override for x (9) replaces the default 1 given at declaration. The override for extra
  // stays unused until declare_parameters_from_overrides.
  rclcpp::detail::NodeParameters store(
    {{"extra", ParameterValue(true)}, {"x", ParameterValue(9)}}, "/node");
  store.declare_parameter("x", ParameterValue(1));
  store.declare_parameter("group.a", ParameterValue(1));
  store.declare_parameter("group.b", ParameterValue("s"));

  // Values come back in the order the names were requested.
  const auto values = store.get_parameters({"x", "group.b"});
  ASSERT_EQ(2u, values.size());
  EXPECT_EQ(9, values[0].as_int());
  EXPECT_EQ("s", values[1].as_string());

  std::map<std::string, rclcpp::Parameter> group;
  // The map is keyed by the name with "group." removed. Each Parameter keeps its full name.
  EXPECT_TRUE(store.get_parameters_by_prefix("group", group));
  ASSERT_EQ(2u, group.size());
  EXPECT_EQ("group.a", group.at("a").get_name());

  // Type codes are returned as uint8_t, in the order the names were requested.
  EXPECT_EQ(
    (std::vector<uint8_t>{rclcpp::PARAMETER_INTEGER, rclcpp::PARAMETER_STRING}),
    store.get_parameter_types({"x", "group.b"}));

  const Descriptor described = store.describe_parameter("x");
  EXPECT_EQ("x", described.name);
  EXPECT_EQ(rclcpp::PARAMETER_INTEGER, described.type);

  // Overrides not declared yet get declared, dynamically typed.
  store.declare_parameters_from_overrides();
  // extra is now declared from its override. x was already declared, and the call must skip it
  // rather than throw ParameterAlreadyDeclaredException.
  EXPECT_TRUE(store.get_parameter("extra").as_bool());
  EXPECT_TRUE(store.describe_parameter("extra").dynamic_typing);
}

// Four threads share one store. Each thread uses its own name, so no declare collides, and after
// the joins each name must hold its last value, 200.
TEST(ParameterStore, concurrent_use)
{
  rclcpp::detail::NodeParameters store({}, "/node");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value so that each thread builds its own name. The store is captured by
    // reference because all threads must use the same instance.
    threads.emplace_back([&store, t] {
      const std::string name = "p" + std::to_string(t);
      store.declare_parameter(name, ParameterValue(0));
      for (int i = 1; i <= 200; ++i) {
        store.set_parameter(rclcpp::Parameter(name, i));
        store.get_parameter(name);
      }
    });
  }
  // Joining all threads before reading makes the final values the ones written last.
  for (auto & thread : threads) {
    thread.join();
  }
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(200, store.get_parameter("p" + std::to_string(t)).as_int());
  }
}

}  // namespace
