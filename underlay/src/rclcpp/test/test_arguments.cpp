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

// Argument parsing: ROS sections, malformed arguments, remapping and log levels. Expected
// behaviour and texts are those of rcl (arguments.c, remap.c) and rclcpp (utilities.cpp) in
// ROS 2 Humble. Parameter rules and files are in test_parameter_overrides.cpp.

#include <gtest/gtest.h>
#include <rcutils/logging.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rclcpp/detail/arguments.hpp"
#include "rclcpp/exceptions.hpp"
#include "rclcpp/utilities.hpp"

namespace
{

using rclcpp::detail::Arguments;
using Args = std::vector<std::string>;

// Each case gives a whole argv and expects two results: what is left for the program, and which
// flags inside a ROS section were not recognised. "--ros-args" opens a section and "--" closes it;
// a later "--ros-args" opens another. A "--" with no section open stays in the program's
// arguments, as the fourth case shows.
TEST(RosSections, split_ros_and_other_arguments)
{
  struct Case
  {
    Args args;
    Args non_ros;
    Args unknown;
  };
  // In the fifth case, "--" closes the first section and the second "--ros-args" opens a new one,
  // so "--bar" is reported as unknown. In the third case, "-x" also counts as unknown, while "c"
  // after "--" goes back to the program.
  const std::vector<Case> cases = {
    {{"prog", "a", "--ros-args", "-r", "x:=y", "--", "b"}, {"prog", "a", "b"}, {}},
    {{"prog", "--ros-args", "--log-level", "debug", "--ros-args", "-p", "x:=1"}, {"prog"}, {}},
    {{"prog", "--ros-args", "--foo", "-x", "--", "c"}, {"prog", "c"}, {"--foo", "-x"}},
    {{"prog", "--", "x"}, {"prog", "--", "x"}, {}},
    {{"prog", "--ros-args", "--", "--ros-args", "--bar"}, {"prog"}, {"--bar"}},
    {{"prog", "--ros-args", "--enable-stdout-logs", "--disable-rosout-logs",
      "--disable-external-lib-logs", "-e", "/enc", "--enclave", "/enc2", "--log-config-file",
      "log.conf"},
     {"prog"},
     {}},
    // A remap rule outside a ROS section is still taken (deprecated form).
    {{"prog", "foo:=bar", "plain"}, {"prog", "plain"}, {}},
  };
  for (const auto & c : cases) {
    // The parse is given the whole vector, program name included, and "prog" is expected back as
    // the first non-ROS argument.
    const Arguments parsed = Arguments::parse(c.args);
    EXPECT_EQ(c.non_ros, parsed.non_ros_arguments());
    EXPECT_EQ(c.unknown, parsed.unknown_ros_arguments());
  }
}

// When the same setting is given twice, the later flag wins. "--enable-rosout-logs" undoes the
// earlier disable, and "--enclave /b" replaces "-e /a". External library logging is never
// mentioned, so it stays enabled.
TEST(RosSections, logging_and_enclave_flags)
{
  const Arguments parsed = Arguments::parse(
    {"prog", "--ros-args", "--disable-stdout-logs", "--disable-rosout-logs", "--enable-rosout-logs",
     "-e", "/a", "--enclave", "/b", "--log-config-file", "f.conf"});
  EXPECT_TRUE(parsed.log_stdout_disabled());
  EXPECT_FALSE(parsed.log_rosout_disabled());
  EXPECT_FALSE(parsed.log_ext_lib_disabled());
  EXPECT_EQ(std::optional<std::string>("/b"), parsed.enclave());
  EXPECT_EQ(std::optional<std::string>("f.conf"), parsed.log_config_file());
}

// "bar" sits inside the section, so it counts as unknown as well as "--foo". The message quotes
// each unknown argument in order, separated by ", ", and the exception also carries the same list.
TEST(RosSections, unknown_arguments_error_text)
{
  const Arguments parsed = Arguments::parse({"prog", "--ros-args", "--foo", "bar"});
  try {
    parsed.throw_if_unknown_ros_arguments();
    FAIL() << "no exception";
  } catch (const rclcpp::exceptions::UnknownROSArgsError & e) {
    EXPECT_STREQ("found unknown ROS arguments: '--foo', 'bar'", e.what());
    EXPECT_EQ((Args{"--foo", "bar"}), e.unknown_ros_args);
  }
  // A section that holds only known rules must not throw.
  EXPECT_NO_THROW(
    Arguments::parse({"prog", "--ros-args", "-r", "a:=b"}).throw_if_unknown_ros_arguments());
}

// remove_ros_arguments takes argc and argv instead of a vector. It drops the whole section,
// unknown flags included, plus the "--" that closes it. Parse errors come back with the prefix
// "failed to parse arguments: ".
TEST(RemoveRosArguments, keeps_only_other_arguments)
{
  const char * const argv[] = {"prog",      "--ros-args", "-p",        "x:=1",
                               "--unknown", "--",         "--verbose", "file"};
  EXPECT_EQ((Args{"prog", "--verbose", "file"}), rclcpp::remove_ros_arguments(8, argv));
  const char * const bad[] = {"prog", "--ros-args", "-r"};
  try {
    rclcpp::remove_ros_arguments(3, bad);
    FAIL() << "no exception";
  } catch (const rclcpp::exceptions::RCLInvalidROSArgsError & e) {
    EXPECT_STREQ(
      "failed to parse arguments: Couldn't parse trailing -r flag. No remap rule found.", e.what());
  }
}

// These argument lists have no program name; the parse still finds the section and fails on the
// bad rule. Most cases pin only the start of the message, up to "Error: ", so the detail rcl
// appends after it may differ.
TEST(MalformedArguments, rcl_messages)
{
  struct Case
  {
    Args args;
    std::string what_starts_with;
  };
  const std::vector<Case> cases = {
    {{"--ros-args", "-r", "x"}, "Couldn't parse remap rule: '-r x'. Error: "},
    {{"--ros-args", "--remap", "a:=b:c"}, "Couldn't parse remap rule: '--remap a:=b:c'. Error: "},
    {{"--ros-args", "-r", "1a:=b"}, "Couldn't parse remap rule: '-r 1a:=b'. Error: "},
    {{"--ros-args", "-r", "a/*:=b"},
     "Couldn't parse remap rule: '-r a/*:=b'. Error: "
     "Wildcard '*' is not implemented"},
    {{"--ros-args", "-r", "__ns:=relative"}, "Couldn't parse remap rule: '-r __ns:=relative'."},
    {{"--ros-args", "-r", "__node:=1bad"}, "Couldn't parse remap rule: '-r __node:=1bad'."},
    {{"--ros-args", "-r"}, "Couldn't parse trailing -r flag. No remap rule found."},
    {{"--ros-args", "-p", "x"}, "Couldn't parse parameter override rule: '-p x'. Error: "},
    {{"--ros-args", "-p", "x:=[1, a]"},
     "Couldn't parse parameter override rule: "
     "'-p x:=[1, a]'. Error: Sequence should be of same type. Value type 'string' do not "
     "belong at line_num 1"},
    {{"--ros-args", "--param"},
     "Couldn't parse trailing --param flag. No parameter override rule found."},
    {{"--ros-args", "--params-file"},
     "Couldn't parse trailing --params-file flag. No file path provided."},
    {{"--ros-args", "--params-file", "/nonexistent/p.yaml"},
     "Couldn't parse params file: '--params-file /nonexistent/p.yaml'. Error: "
     "Error opening YAML file"},
    {{"--ros-args", "--log-level", "loud"},
     "Couldn't parse log level: '--log-level loud'. "
     "Error: Argument does not use a valid severity level"},
    {{"--ros-args", "--log-level", ":=debug"},
     "Couldn't parse log level: '--log-level "
     ":=debug'. Error: Argument has an invalid logger item that name is empty"},
    {{"--ros-args", "--log-level", "rclcpp:=loud"}, "Couldn't parse log level"},
    {{"--ros-args", "--log-level"},
     "Couldn't parse trailing log level flag: '--log-level'. No log level provided."},
    {{"--ros-args", "-e"}, "Couldn't parse trailing -e flag. No enclave path provided."},
    {{"--ros-args", "--log-config-file"},
     "Couldn't parse trailing --log-config-file flag. No file path provided."},
  };
  // Each case must throw RCLInvalidROSArgsError. A case that throws any other type escapes the
  // catch and ends the test.
  for (const auto & c : cases) {
    try {
      Arguments::parse(c.args);
      // ADD_FAILURE rather than FAIL, so the loop goes on to the next case. The last argument
      // names the case that did not throw.
      ADD_FAILURE() << "no exception for " << c.args.back();
    } catch (const rclcpp::exceptions::RCLInvalidROSArgsError & e) {
      // rfind with a start position of 0 can only match at the very start, so it returns 0 exactly
      // when the message begins with the expected text.
      EXPECT_EQ(0u, std::string(e.what()).rfind(c.what_starts_with, 0)) << "got: " << e.what();
    }
  }
}

// The second argument of parse is joined to rcl's message with ": ", in place of the default
// prefix seen in remove_ros_arguments.
TEST(MalformedArguments, prefix_of_the_caller)
{
  try {
    Arguments::parse({"prog", "--ros-args", "-p", "x"}, "failed to initialize rcl");
    FAIL() << "no exception";
  } catch (const rclcpp::exceptions::RCLInvalidROSArgsError & e) {
    EXPECT_EQ(
      0u, std::string(e.what()).rfind(
            "failed to initialize rcl: Couldn't parse parameter override rule: '-p x'.", 0));
  }
}

// resolve_topic_name takes the topic, node name, namespace and the node's and global arguments;
// here only the node's are given. A relative target is expanded in the node's namespace:
// "camera/image" in "/robot" gives "/robot/camera/image". "~/out" expands to namespace, node name
// and topic: "/ns/n/out".
TEST(Remapping, topics)
{
  struct Case
  {
    std::string label;
    Args args;
    std::string topic;
    std::string node;
    std::string ns;
    std::string expected;
  };
  const std::vector<Case> cases = {
    {"relative rule, relative target",
     {"-r", "image:=camera/image"},
     "image",
     "n",
     "/robot",
     "/robot/camera/image"},
    {"absolute rule", {"-r", "/abs:=/other"}, "/abs", "n", "/robot", "/other"},
    {"private name", {"-r", "~/priv:=/p"}, "~/priv", "n", "/", "/p"},
    {"private target", {"-r", "out:=~/out"}, "out", "n", "/ns", "/ns/n/out"},
    {"rule in the node's namespace matches the absolute name",
     {"-r", "chatter:=x"},
     "/ns/chatter",
     "n",
     "/ns",
     "/ns/x"},
    {"relative rule does not match outside the namespace",
     {"-r", "chatter:=x"},
     "/chatter",
     "n",
     "/ns",
     "/chatter"},
    {"node prefix for this node", {"-r", "n:chatter:=talk"}, "chatter", "n", "/", "/talk"},
    {"node prefix for another node", {"-r", "m:chatter:=talk"}, "chatter", "n", "/", "/chatter"},
    {"first match wins", {"-r", "a:=b", "-r", "a:=c"}, "a", "n", "/", "/b"},
    {"topic-only rule", {"-r", "rostopic://a:=b"}, "a", "n", "/", "/b"},
    {"service-only rule ignored for topics", {"-r", "rosservice://a:=b"}, "a", "n", "/", "/a"},
    {"no rule", {"-r", "other:=b"}, "a", "n", "/", "/a"},
  };
  for (const auto & c : cases) {
    // The rules are wrapped in a ROS section because "-r" is read only inside one.
    Args args = {"--ros-args"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Arguments parsed = Arguments::parse(args);
    EXPECT_EQ(
      c.expected, rclcpp::detail::resolve_topic_name(c.topic, c.node, c.ns, &parsed, nullptr))
      << c.label;
  }
}

// The node name is resolved first and that result is passed on to resolve_namespace. A namespace
// rule's node prefix must therefore name the node after renaming, as the last two cases show.
TEST(Remapping, node_name_and_namespace)
{
  struct Case
  {
    std::string label;
    Args args;
    std::string node;
    std::string ns;
    std::string expected_node;
    std::string expected_ns;
  };
  const std::vector<Case> cases = {
    {"rename", {"-r", "__node:=renamed"}, "a", "/", "renamed", "/"},
    {"rename with __name", {"-r", "__name:=renamed"}, "a", "/", "renamed", "/"},
    {"rename for another node", {"-r", "other:__node:=x"}, "a", "/", "a", "/"},
    {"namespace", {"-r", "__ns:=/robot"}, "a", "/", "a", "/robot"},
    {"root namespace", {"-r", "__ns:=/"}, "a", "/x", "a", "/"},
    {"first node rule wins", {"-r", "__node:=b", "-r", "__node:=c"}, "a", "/", "b", "/"},
    // rcl matches the namespace rule's node prefix against the name after renaming.
    {"namespace rule for the new name",
     {"-r", "__node:=b", "-r", "b:__ns:=/x"},
     "a",
     "/",
     "b",
     "/x"},
    {"namespace rule for the old name",
     {"-r", "__node:=b", "-r", "a:__ns:=/x"},
     "a",
     "/",
     "b",
     "/"},
  };
  for (const auto & c : cases) {
    Args args = {"--ros-args"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Arguments parsed = Arguments::parse(args);
    // The renamed node name, not c.node, is what the namespace rule's prefix is matched against.
    const std::string name = rclcpp::detail::resolve_node_name(c.node, &parsed, nullptr);
    EXPECT_EQ(c.expected_node, name) << c.label;
    EXPECT_EQ(c.expected_ns, rclcpp::detail::resolve_namespace(name, c.ns, &parsed, nullptr))
      << c.label;
  }
}

// The node's own arguments are consulted before the global ones: "l" wins over "g". With no node
// arguments, the global rule applies.
TEST(Remapping, node_rules_before_global_rules)
{
  const Arguments global = Arguments::parse({"--ros-args", "-r", "__node:=g", "-r", "t:=/g"});
  const Arguments local = Arguments::parse({"--ros-args", "-r", "__node:=l", "-r", "t:=/l"});
  EXPECT_EQ("l", rclcpp::detail::resolve_node_name("n", &local, &global));
  EXPECT_EQ("g", rclcpp::detail::resolve_node_name("n", nullptr, &global));
  EXPECT_EQ("/l", rclcpp::detail::resolve_topic_name("t", "n", "/", &local, &global));
  const Arguments unrelated = Arguments::parse({"--ros-args", "-r", "u:=/u"});
  // If the node's arguments have no rule that matches "t", resolution falls through to the global
  // rule, so "/g".
  EXPECT_EQ("/g", rclcpp::detail::resolve_topic_name("t", "n", "/", &unrelated, &global));
}

// Among unnamed levels the last one wins, and case is ignored: "info", then "DEBUG", gives debug.
// For a named logger, a later rule replaces the earlier level but keeps the logger's first
// position. So "rclcpp" is listed first, with fatal.
TEST(LogLevels, default_and_named_loggers)
{
  const Arguments parsed = Arguments::parse(
    {"--ros-args", "--log-level", "info", "--log-level", "DEBUG", "--log-level", "rclcpp:=warn",
     "--log-level", "my.node:=Error", "--log-level", "rclcpp:=fatal"});
  EXPECT_EQ(std::optional<int>(RCUTILS_LOG_SEVERITY_DEBUG), parsed.default_log_level());
  const std::vector<std::pair<std::string, int>> expected = {
    {"rclcpp", RCUTILS_LOG_SEVERITY_FATAL}, {"my.node", RCUTILS_LOG_SEVERITY_ERROR}};
  EXPECT_EQ(expected, parsed.logger_log_levels());
  // With no "--log-level" at all, the default level stays unset rather than taking a severity.
  EXPECT_FALSE(Arguments::parse({"--ros-args"}).default_log_level().has_value());
}

}  // namespace
