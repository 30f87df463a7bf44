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

// Parameter overrides from arguments: "-p" rules and their YAML value typing, parameter files,
// and the precedence of global, local and NodeOptions values. Expected behaviour and texts are
// those of rcl (arguments.c, rcl_yaml_param_parser) and rclcpp (resolve_parameter_overrides.cpp,
// parameter_map.cpp) in ROS 2 Humble.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "rclcpp/detail/arguments.hpp"
#include "rclcpp/exceptions.hpp"
#include "rclcpp/parameter.hpp"

namespace
{

using rclcpp::ParameterValue;
using rclcpp::detail::Arguments;
using Args = std::vector<std::string>;

// A small YAML file that lives as long as the object.
class TempYaml
{
public:
  explicit TempYaml(const std::string & content)
  {
    char name[] = "/tmp/args_test_XXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    close(fd);
    path_ = name;
    std::ofstream(path_) << content;
  }
  ~TempYaml() { std::remove(path_.c_str()); }
  const std::string & path() const { return path_; }

private:
  std::string path_;
};

std::optional<ParameterValue> override_of(
  const Args & args, const std::string & node_fqn, const std::string & name)
{
  const auto overrides = Arguments::parse(args).parameter_overrides(node_fqn);
  auto it = overrides.find(name);
  if (it == overrides.end()) {
    return std::nullopt;
  }
  return it->second;
}

TEST(ParameterRuleTyping, yaml_scalars_and_sequences)
{
  struct Case
  {
    std::string value;
    ParameterValue expected;
  };
  const std::vector<Case> cases = {
    {"1", ParameterValue(1)},
    {"-3", ParameterValue(-3)},
    {"+4", ParameterValue(4)},
    {"0x10", ParameterValue(16)},
    {"010", ParameterValue(8)},
    {"1.5", ParameterValue(1.5)},
    {"1e3", ParameterValue(1000.0)},
    {"99999999999999999999", ParameterValue(1e20)},
    {"true", ParameterValue(true)},
    {"True", ParameterValue(true)},
    {"TRUE", ParameterValue(true)},
    {"yes", ParameterValue(true)},
    {"on", ParameterValue(true)},
    {"y", ParameterValue(true)},
    {"off", ParameterValue(false)},
    {"No", ParameterValue(false)},
    {"N", ParameterValue(false)},
    {"tRue", ParameterValue("tRue")},
    {"fast", ParameterValue("fast")},
    {"'7'", ParameterValue("7")},
    {"\"true\"", ParameterValue("true")},
    {"~", ParameterValue("~")},
    {"[1, 2]", ParameterValue(std::vector<int64_t>{1, 2})},
    {"[1.0, 2.5]", ParameterValue(std::vector<double>{1.0, 2.5})},
    {"[true, off]", ParameterValue(std::vector<bool>{true, false})},
    {"[a, 'b']", ParameterValue(std::vector<std::string>{"a", "b"})},
  };
  for (const auto & c : cases) {
    const auto value = override_of({"--ros-args", "-p", "x:=" + c.value}, "/node", "x");
    ASSERT_TRUE(value.has_value()) << c.value;
    EXPECT_EQ(c.expected, *value) << c.value << " gave " << rclcpp::to_string(*value);
  }
  const auto inf = override_of({"--ros-args", "-p", "x:=-.inf"}, "/node", "x");
  ASSERT_TRUE(inf.has_value());
  EXPECT_TRUE(std::isinf(inf->get<double>()) && inf->get<double>() < 0);
  const auto nan = override_of({"--ros-args", "-p", "x:=.nan"}, "/node", "x");
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(nan->get<double>()));
}

TEST(ParameterRuleTyping, names_and_node_prefix)
{
  struct Case
  {
    Args args;
    std::string node_fqn;
    std::string name;
    bool present;
  };
  const std::vector<Case> cases = {
    {{"--ros-args", "-p", "group.sub:=1"}, "/any/node", "group.sub", true},
    {{"--ros-args", "-p", "talker:rate:=1"}, "/talker", "rate", true},
    {{"--ros-args", "-p", "talker:rate:=1"}, "/listener", "rate", false},
    // A node prefix names a node in the root namespace.
    {{"--ros-args", "-p", "talker:rate:=1"}, "/robot/talker", "rate", false},
  };
  for (const auto & c : cases) {
    EXPECT_EQ(c.present, override_of(c.args, c.node_fqn, c.name).has_value())
      << c.args.back() << " for " << c.node_fqn;
  }
}

TEST(ParametersFile, node_keys_wildcards_and_nesting)
{
  TempYaml file(
    "/**:\n"
    "  ros__parameters:\n"
    "    common: 1\n"
    "talker:\n"
    "  ros__parameters:\n"
    "    rate: 10\n"
    "    group:\n"
    "      sub: \"s\"\n"
    "      list: [1, 2]\n"
    "/robot/talker:\n"
    "  ros__parameters:\n"
    "    rate: 20\n"
    "/robot/*:\n"
    "  ros__parameters:\n"
    "    star: true\n"
    "ns:\n"
    "  other:\n"
    "    ros__parameters:\n"
    "      v: 1.5\n");
  const Arguments parsed = Arguments::parse({"--ros-args", "--params-file", file.path()});
  EXPECT_EQ((Args{file.path()}), parsed.parameter_files());

  struct Case
  {
    std::string node_fqn;
    std::map<std::string, ParameterValue> expected;
  };
  const std::vector<Case> cases = {
    {"/talker",
     {{"common", ParameterValue(1)},
      {"rate", ParameterValue(10)},
      {"group.sub", ParameterValue("s")},
      {"group.list", ParameterValue(std::vector<int64_t>{1, 2})}}},
    {"/robot/talker",
     {{"common", ParameterValue(1)}, {"rate", ParameterValue(20)}, {"star", ParameterValue(true)}}},
    {"/robot/cam", {{"common", ParameterValue(1)}, {"star", ParameterValue(true)}}},
    // "/*" is one level: it does not reach deeper namespaces.
    {"/robot/deep/cam", {{"common", ParameterValue(1)}}},
    {"/ns/other", {{"common", ParameterValue(1)}, {"v", ParameterValue(1.5)}}},
  };
  for (const auto & c : cases) {
    EXPECT_EQ(c.expected, parsed.parameter_overrides(c.node_fqn)) << c.node_fqn;
  }
}

TEST(ParametersFile, errors_name_the_file_and_the_fault)
{
  struct Case
  {
    std::string content;
    std::string error_starts_with;
  };
  const std::vector<Case> cases = {
    {"a: [\n", "Error parsing a event near line"},
    {"bad-name:\n  ros__parameters:\n    x: 1\n",
     "node name must not contain characters other than alphanumerics or '_'"},
    {"node: 5\n", "Cannot have a value before ros__parameters at line 1"},
    {"ros__parameters:\n  x: 1\n", "There are no node names before ros__parameters at line 1"},
    {"node:\n  ros__parameters:\n    x: [1, 1.5]\n",
     "Sequence should be of same type. Value type 'double' do not belong at line_num 3"},
    {"node:\n  ros__parameters:\n    x:\n", "No value at line"},
  };
  for (const auto & c : cases) {
    TempYaml file(c.content);
    const std::string expected = "Couldn't parse params file: '--params-file " + file.path() +
                                 "'. Error: " + c.error_starts_with;
    try {
      Arguments::parse({"--ros-args", "--params-file", file.path()});
      ADD_FAILURE() << "no exception for " << c.content;
    } catch (const rclcpp::exceptions::RCLInvalidROSArgsError & e) {
      EXPECT_EQ(0u, std::string(e.what()).rfind(expected, 0)) << "got: " << e.what();
    }
  }
}

TEST(OverridePrecedence, within_one_argument_list)
{
  TempYaml node_file("talker:\n  ros__parameters:\n    x: 2\n");
  TempYaml all_file("/**:\n  ros__parameters:\n    x: 2\n");
  struct Case
  {
    std::string label;
    Args args;
    int64_t expected;
  };
  // rcl keeps one table per argument list: node keys in order of first appearance, a later
  // value for the same key and name replacing the earlier one; rclcpp then applies every
  // matching key in that order.
  const std::vector<Case> cases = {
    {"later -p wins", {"--ros-args", "-p", "x:=1", "-p", "x:=3"}, 3},
    {"-p after a file for all nodes",
     {"--ros-args", "--params-file", all_file.path(), "-p", "x:=1"},
     1},
    {"file for all nodes after -p",
     {"--ros-args", "-p", "x:=1", "--params-file", all_file.path()},
     2},
    {"node key first seen after the global one",
     {"--ros-args", "-p", "x:=1", "--params-file", node_file.path()},
     2},
    {"node-prefixed -p after a file for that node",
     {"--ros-args", "--params-file", node_file.path(), "-p", "talker:x:=5"},
     5},
    {"sections accumulate", {"--ros-args", "-p", "x:=1", "--", "--ros-args", "-p", "x:=4"}, 4},
  };
  for (const auto & c : cases) {
    const auto value = override_of(c.args, "/talker", "x");
    ASSERT_TRUE(value.has_value()) << c.label;
    EXPECT_EQ(ParameterValue(c.expected), *value) << c.label;
  }
}

TEST(OverridePrecedence, global_then_local_then_node_options)
{
  const Arguments global = Arguments::parse({"--ros-args", "-p", "x:=1", "-p", "g:=1"});
  const Arguments local = Arguments::parse({"--ros-args", "-p", "x:=2", "-p", "l:=2"});
  const std::vector<rclcpp::Parameter> options = {rclcpp::Parameter("o", 3)};
  const std::vector<rclcpp::Parameter> options_x = {rclcpp::Parameter("x", 3)};

  using rclcpp::detail::resolve_parameter_overrides;
  auto both = resolve_parameter_overrides("/n", options, &local, &global);
  EXPECT_EQ(ParameterValue(2), both.at("x"));
  EXPECT_EQ(ParameterValue(1), both.at("g"));
  EXPECT_EQ(ParameterValue(2), both.at("l"));
  EXPECT_EQ(ParameterValue(3), both.at("o"));
  EXPECT_EQ(
    ParameterValue(3), resolve_parameter_overrides("/n", options_x, &local, &global).at("x"));
  // A node that does not use the global arguments.
  auto local_only = resolve_parameter_overrides("/n", {}, &local, nullptr);
  EXPECT_EQ(ParameterValue(2), local_only.at("x"));
  EXPECT_EQ(0u, local_only.count("g"));
}

}  // namespace
