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

// Name validation and topic name expansion. Expected texts and positions are those of
// rmw/rcl (ROS 2 Humble) and the message layout of rclcpp's NameValidationError.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "rclcpp/detail/names.hpp"
#include "rclcpp/exceptions.hpp"
#include "rclcpp/expand_topic_or_service_name.hpp"

namespace
{

using rclcpp::detail::NameCheck;

// One row of a name-check table: the name under test, the expected reason text (null when the name
// must pass), and the expected invalid_index, which is compared only when a reason is given.
struct CheckCase
{
  std::string name;
  const char * reason;  // nullptr: valid
  size_t index;
};

// Checks one table row against one NameCheck result. A valid row looks only at valid(), and prints
// the returned reason so an unexpected rejection explains itself.
void expect_check(const CheckCase & c, const NameCheck & check)
{
  if (c.reason == nullptr) {
    EXPECT_TRUE(check.valid()) << "'" << c.name << "': " << check.reason;
    return;
  }
  // ASSERT_FALSE returns from this helper only, not from the calling test, so a wrongly valid name
  // skips its reason and index checks and the table loop goes on to the next row.
  ASSERT_FALSE(check.valid()) << "'" << c.name << "' should be invalid";
  // EXPECT_STREQ compares the texts, so the expected reason need not be the same pointer as the
  // one in NameCheck.
  EXPECT_STREQ(c.reason, check.reason) << c.name;
  EXPECT_EQ(c.index, check.invalid_index) << c.name;
}

TEST(NodeNameRules, table)
{
  // Index 2 in "my-node" and "ns/node" is the first bad character. For the 256-character name the
  // index is 254, and the 255-character row shows the limit is inclusive.
  const std::vector<CheckCase> cases = {
    {"talker", nullptr, 0},
    {"_private_1", nullptr, 0},
    {std::string(255, 'a'), nullptr, 0},
    {"", "node name must not be empty", 0},
    {"my-node", "node name must not contain characters other than alphanumerics or '_'", 2},
    {"ns/node", "node name must not contain characters other than alphanumerics or '_'", 2},
    {"1node", "node name must not start with a number", 0},
    {std::string(256, 'a'), "node name length should not exceed '255'", 254},
  };
  for (const auto & c : cases) {
    expect_check(c, rclcpp::detail::check_node_name(c.name));
  }
}

TEST(NamespaceRules, table)
{
  // The lengths count the leading slash: "/" plus 244 letters (245 in all) passes, and one more
  // fails at index 244. In "/robot//arm" index 7 is the second slash, and in "/robot/2arm" it is
  // the digit.
  const std::vector<CheckCase> cases = {
    {"/", nullptr, 0},
    {"/robot", nullptr, 0},
    {"/robot/arm_2", nullptr, 0},
    {"", "namespace must not be empty", 0},
    {"robot", "namespace must be absolute, it must lead with a '/'", 0},
    {"/robot/", "namespace must not end with a '/', unless only a '/'", 6},
    {"/robot//arm", "namespace must not contain repeated '/'", 7},
    {"/robot/2arm", "namespace must not have a token that starts with a number", 7},
    {"/ro-bot", "namespace must not contain characters other than alphanumerics, '_', or '/'", 3},
    {"/" + std::string(244, 'a'), nullptr, 0},
    {"/" + std::string(245, 'a'), "namespace should not exceed 'RMW_NAMESPACE_MAX_NAME_LENGTH'",
     244},
  };
  for (const auto & c : cases) {
    expect_check(c, rclcpp::detail::check_namespace(c.name));
  }
}

// The caret line is indented by two spaces plus the opening quote plus invalid_index: 2 + 1 + 2 =
// 5 spaces for "my-node", which puts '^' under the '-'.
TEST(NameValidationError, message_layout_and_types)
{
  try {
    rclcpp::detail::validate_node_name("my-node");
    FAIL() << "no exception";
  } catch (const rclcpp::exceptions::InvalidNodeNameError & e) {
    EXPECT_EQ(
      std::string("Invalid node name: node name must not contain characters other than "
                  "alphanumerics or '_':\n  'my-node'\n     ^\n"),
      e.what());
    // Binding the base-class reference shows that name_type and invalid_index can be reached
    // through NameValidationError, not only through the derived type.
    const rclcpp::exceptions::NameValidationError & base = e;
    EXPECT_EQ("node name", base.name_type);
    EXPECT_EQ(2u, base.invalid_index);
  }
  EXPECT_THROW(
    rclcpp::detail::validate_namespace("robot"), rclcpp::exceptions::InvalidNamespaceError);
  // EXPECT_THROW also accepts any type derived from std::invalid_argument, so this row fixes only
  // that base, not the exact type.
  EXPECT_THROW(rclcpp::detail::validate_namespace("/robot/"), std::invalid_argument);
  EXPECT_NO_THROW(rclcpp::detail::validate_namespace("/"));
}

TEST(NodeNaming, normalised_namespace_and_fully_qualified_name)
{
  struct Case
  {
    std::string ns;
    std::string name;
    std::string normalised;
    std::string fqn;
  };
  // An empty namespace and "/" both become "/", and a relative one gains a leading slash. Joining
  // uses one separator, so "/" with "talker" gives "/talker", not "//talker".
  const std::vector<Case> cases = {
    {"", "talker", "/", "/talker"},
    {"/", "talker", "/", "/talker"},
    {"robot", "cam", "/robot", "/robot/cam"},
    {"/robot/arm", "cam", "/robot/arm", "/robot/arm/cam"},
  };
  for (const auto & c : cases) {
    const std::string ns = rclcpp::detail::normalize_namespace(c.ns);
    EXPECT_EQ(c.normalised, ns) << c.ns;
    EXPECT_EQ(c.fqn, rclcpp::detail::fully_qualified_name(ns, c.name)) << c.ns;
  }
}

TEST(ExpandTopicName, valid_names)
{
  struct Case
  {
    std::string topic;
    std::string node;
    std::string ns;
    std::string expected;
  };
  // Relative names are appended to the namespace and absolute ones keep it out. "~" stands for
  // namespace plus node, and {node}, {ns} and {namespace} are substituted. In "/" no slash is
  // doubled: "~/priv" becomes "/talker/priv".
  const std::vector<Case> cases = {
    {"chatter", "talker", "/", "/chatter"},
    {"chatter", "talker", "/robot", "/robot/chatter"},
    {"camera/image", "talker", "/robot", "/robot/camera/image"},
    {"/abs/topic", "talker", "/robot", "/abs/topic"},
    {"~/priv", "talker", "/robot", "/robot/talker/priv"},
    {"~/priv", "talker", "/", "/talker/priv"},
    {"~", "talker", "/", "/talker"},
    {"{node}/out", "talker", "/robot", "/robot/talker/out"},
    {"/x/{node}", "talker", "/", "/x/talker"},
    {"{ns}/out", "talker", "/robot", "/robot/out"},
    {"{namespace}/out", "talker", "/a/b", "/a/b/out"},
  };
  for (const auto & c : cases) {
    EXPECT_EQ(c.expected, rclcpp::expand_topic_or_service_name(c.topic, c.node, c.ns)) << c.topic;
  }
}

TEST(ExpandTopicName, invalid_topic_names)
{
  struct Case
  {
    std::string topic;
    std::string ns;
    std::string reported_name;
    const char * reason;
    size_t index;
  };
  // Sample indexes: 4 is the space in "chat ter", 1 is the character after the tilde in "~foo",
  // and 5 is the digit after the brace in "foo/{4bar}".
  const std::vector<Case> cases = {
    {"", "/", "", "topic name must not be empty string", 0},
    {"chat ter", "/", "chat ter",
     "topic name must not contain characters other than alphanumerics, '_', '~', '{', or '}'", 4},
    {"foo/", "/", "foo/", "topic name must not end with a forward slash", 3},
    {"7foo", "/", "7foo", "topic name token must not start with a number", 0},
    {"foo/7bar", "/", "foo/7bar", "topic name token must not start with a number", 4},
    {"foo/~bar", "/", "foo/~bar",
     "topic name must not have tilde '~' unless it is the first character", 4},
    {"~foo", "/", "~foo",
     "topic name must not have a tilde '~' that is not followed by a forward slash '/'", 1},
    {"foo/{bar", "/", "foo/{bar",
     "topic name must not have unmatched (unbalanced) curly braces '{}'", 4},
    {"foo/{4bar}", "/", "foo/{4bar}", "substitution name must not start with a number", 5},
    // Valid as written but invalid once expanded: the expanded name is reported.
    {"a//b", "/", "/a//b", "topic name must not contain repeated '/'", 3},
    {"{ns}/x", "/", "//x", "topic name must not contain repeated '/'", 1},
  };
  // A name that expands without throwing is recorded by ADD_FAILURE and the loop continues. An
  // exception of another type leaves the loop and fails the test.
  for (const auto & c : cases) {
    try {
      rclcpp::expand_topic_or_service_name(c.topic, "talker", c.ns);
      ADD_FAILURE() << "'" << c.topic << "' expanded";
    } catch (const rclcpp::exceptions::InvalidTopicNameError & e) {
      EXPECT_EQ(c.reported_name, e.name) << c.topic;
      EXPECT_EQ(c.reason, e.error_msg) << c.topic;
      EXPECT_EQ(c.index, e.invalid_index) << c.topic;
    }
  }
}

// The fourth argument marks the name as a service, so the same bad name throws
// InvalidServiceNameError instead of the topic error.
TEST(ExpandTopicName, service_flag_changes_the_exception)
{
  EXPECT_THROW(
    rclcpp::expand_topic_or_service_name("bad name", "n", "/", true),
    rclcpp::exceptions::InvalidServiceNameError);
}

// The node name and namespace are checked as well, so a valid topic still fails when either of
// them is malformed. The namespace error keeps the reason and index of its own check.
TEST(ExpandTopicName, bad_node_name_or_namespace)
{
  EXPECT_THROW(
    rclcpp::expand_topic_or_service_name("chatter", "1node", "/"),
    rclcpp::exceptions::InvalidNodeNameError);
  try {
    rclcpp::expand_topic_or_service_name("chatter", "node", "robot");
    FAIL() << "no exception";
  } catch (const rclcpp::exceptions::InvalidNamespaceError & e) {
    EXPECT_EQ("namespace must be absolute, it must lead with a '/'", e.error_msg);
    EXPECT_EQ(0u, e.invalid_index);
  }
}

TEST(ExpandTopicName, unknown_substitution)
{
  // rcl knows only {node}, {ns} and {namespace}; rclcpp then finds the name well formed and
  // reports it as such.
  try {
    rclcpp::expand_topic_or_service_name("{robot}/x", "n", "/");
    FAIL() << "no exception";
  } catch (const std::runtime_error & e) {
    EXPECT_STREQ("topic name unexpectedly valid", e.what());
  }
}

}  // namespace
