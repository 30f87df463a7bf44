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

// Parameter values and parameters: type names and text forms, typed access and its errors.
// Expected behaviour and texts are those of rclcpp (Humble): parameter_value.cpp and
// parameter.cpp.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rclcpp/exceptions.hpp"
#include "rclcpp/parameter.hpp"
#include "rclcpp/parameter_value.hpp"

namespace
{

using rclcpp::ParameterType;
using rclcpp::ParameterValue;

TEST(ParameterValueText, type_names_and_values)
{
  struct Case
  {
    ParameterValue value;
    ParameterType type;
    std::string type_name;
    std::string text;
  };
  const std::vector<Case> cases = {
    {ParameterValue(), rclcpp::PARAMETER_NOT_SET, "not set", "not set"},
    {ParameterValue(true), rclcpp::PARAMETER_BOOL, "bool", "true"},
    {ParameterValue(42), rclcpp::PARAMETER_INTEGER, "integer", "42"},
    {ParameterValue(int64_t{-7}), rclcpp::PARAMETER_INTEGER, "integer", "-7"},
    {ParameterValue(1.5), rclcpp::PARAMETER_DOUBLE, "double", "1.500000"},
    {ParameterValue(2.5f), rclcpp::PARAMETER_DOUBLE, "double", "2.500000"},
    {ParameterValue("abc"), rclcpp::PARAMETER_STRING, "string", "abc"},
    {ParameterValue(std::vector<uint8_t>{1, 255, 0}), rclcpp::PARAMETER_BYTE_ARRAY, "byte_array",
     "[0x1, 0xff, 0]"},
    {ParameterValue(std::vector<bool>{true, false}), rclcpp::PARAMETER_BOOL_ARRAY, "bool_array",
     "[true, false]"},
    {ParameterValue(std::vector<int>{1, -2}), rclcpp::PARAMETER_INTEGER_ARRAY, "integer_array",
     "[1, -2]"},
    {ParameterValue(std::vector<double>{1.5, 2.0}), rclcpp::PARAMETER_DOUBLE_ARRAY, "double_array",
     "[1.5, 2]"},
    {ParameterValue(std::vector<float>{0.5f}), rclcpp::PARAMETER_DOUBLE_ARRAY, "double_array",
     "[0.5]"},
    {ParameterValue(std::vector<std::string>{"a", "b"}), rclcpp::PARAMETER_STRING_ARRAY,
     "string_array", "[a, b]"},
  };
  for (const auto & c : cases) {
    EXPECT_EQ(c.type, c.value.get_type()) << c.text;
    EXPECT_EQ(c.type_name, rclcpp::to_string(c.value.get_type()));
    EXPECT_EQ(c.text, rclcpp::to_string(c.value));
    rclcpp::Parameter parameter("p", c.value);
    EXPECT_EQ(c.type_name, parameter.get_type_name());
    EXPECT_EQ(c.text, parameter.value_to_string());
  }
}

TEST(ParameterValueGet, by_cpp_type_and_by_tag)
{
  const ParameterValue integer(7);
  EXPECT_EQ(7, integer.get<int>());
  EXPECT_EQ(7, integer.get<int64_t>());
  EXPECT_EQ(7, integer.get<rclcpp::PARAMETER_INTEGER>());
  const ParameterValue real(0.25);
  EXPECT_DOUBLE_EQ(0.25, real.get<float>());
  EXPECT_DOUBLE_EQ(0.25, real.get<double>());
  const ParameterValue text(std::string("hi"));
  EXPECT_EQ("hi", text.get<std::string>());
  const ParameterValue ints(std::vector<int64_t>{1, 2});
  EXPECT_EQ((std::vector<int64_t>{1, 2}), ints.get<std::vector<int>>());
  EXPECT_EQ((std::vector<int64_t>{1, 2}), ints.get<std::vector<int64_t>>());
  EXPECT_EQ(ParameterValue(5), ParameterValue(int64_t{5}));
  EXPECT_NE(ParameterValue(5), ParameterValue(5.0));
}

TEST(ParameterValueGet, wrong_type_throws_with_both_type_names)
{
  struct Case
  {
    std::function<void()> get;
    std::string what;
  };
  const ParameterValue integer(3);
  const ParameterValue unset;
  const std::vector<Case> cases = {
    {[&] { integer.get<double>(); }, "expected [double] got [integer]"},
    {[&] { integer.get<std::string>(); }, "expected [string] got [integer]"},
    {[&] { integer.get<bool>(); }, "expected [bool] got [integer]"},
    {[&] { unset.get<int>(); }, "expected [integer] got [not set]"},
    {[&] { integer.get<std::vector<int64_t>>(); }, "expected [integer_array] got [integer]"},
  };
  for (const auto & c : cases) {
    try {
      c.get();
      ADD_FAILURE() << "no exception for " << c.what;
    } catch (const rclcpp::ParameterTypeException & e) {
      EXPECT_EQ(c.what, e.what());
    }
  }
}

TEST(ParameterAccessors, as_functions)
{
  EXPECT_TRUE(rclcpp::Parameter("b", true).as_bool());
  EXPECT_EQ(9, rclcpp::Parameter("i", 9).as_int());
  EXPECT_DOUBLE_EQ(0.5, rclcpp::Parameter("d", 0.5).as_double());
  EXPECT_EQ("s", rclcpp::Parameter("s", "s").as_string());
  EXPECT_EQ(
    (std::vector<uint8_t>{1}), rclcpp::Parameter("y", std::vector<uint8_t>{1}).as_byte_array());
  EXPECT_EQ(
    (std::vector<int64_t>{3}), rclcpp::Parameter("ia", std::vector<int>{3}).as_integer_array());
  EXPECT_EQ(9, rclcpp::Parameter("i", 9).get_value<int>());
  EXPECT_THROW(rclcpp::Parameter("i", 9).as_double(), rclcpp::ParameterTypeException);
  EXPECT_EQ("i", rclcpp::Parameter("i", 9).get_name());
}

}  // namespace
