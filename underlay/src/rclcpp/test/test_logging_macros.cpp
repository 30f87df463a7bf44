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

// Every logging macro, in every severity and form, under the names of ROS 2 Humble's rclcpp:
// code written against Humble compiles, and each form logs what it should.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "rclcpp/rclcpp.hpp"
#include "rcutils/logging.h"

namespace
{

std::vector<std::string> g_messages;

void Capture(
  const rcutils_log_location_t *, int, const char *, rcutils_time_point_value_t,
  const char * format, va_list * args)
{
  char text[256];
  vsnprintf(text, sizeof(text), format, *args);
  g_messages.emplace_back(text);
}

bool Yes()
{
  return true;
}

// Every form of one severity, each under its own text ("INFO stream once 1", ...). Each
// expansion is a call site of its own, as ONCE, SKIPFIRST and THROTTLE count per site.
#define LOG_EVERY_FORM(SEV)                                                                 \
  RCLCPP_##SEV(logger, #SEV " plain %d", 1);                                                \
  RCLCPP_##SEV##_ONCE(logger, #SEV " once %d", 1);                                          \
  RCLCPP_##SEV##_EXPRESSION(logger, true, #SEV " expression %d", 1);                        \
  RCLCPP_##SEV##_FUNCTION(logger, &Yes, #SEV " function %d", 1);                            \
  RCLCPP_##SEV##_SKIPFIRST(logger, #SEV " skipfirst %d", 1);                                \
  RCLCPP_##SEV##_THROTTLE(logger, clock, 1000, #SEV " throttle %d", 1);                     \
  RCLCPP_##SEV##_SKIPFIRST_THROTTLE(logger, clock, 1000, #SEV " skipfirst throttle %d", 1); \
  RCLCPP_##SEV##_STREAM(logger, #SEV " stream " << 1);                                      \
  RCLCPP_##SEV##_STREAM_ONCE(logger, #SEV " stream once " << 1);                            \
  RCLCPP_##SEV##_STREAM_EXPRESSION(logger, true, #SEV " stream expression " << 1);          \
  RCLCPP_##SEV##_STREAM_FUNCTION(logger, &Yes, #SEV " stream function " << 1);              \
  RCLCPP_##SEV##_STREAM_SKIPFIRST(logger, #SEV " stream skipfirst " << 1);                  \
  RCLCPP_##SEV##_STREAM_THROTTLE(logger, clock, 1000, #SEV " stream throttle " << 1);       \
  RCLCPP_##SEV##_STREAM_SKIPFIRST_THROTTLE(                                                 \
    logger, clock, 1000, #SEV " stream skipfirst throttle " << 1)

// Runs every form twice: ONCE and SKIPFIRST log once, THROTTLE once within its second.
void LogEverything(const rclcpp::Logger & logger, rclcpp::Clock & clock)
{
  LOG_EVERY_FORM(DEBUG);
  LOG_EVERY_FORM(INFO);
  LOG_EVERY_FORM(WARN);
  LOG_EVERY_FORM(ERROR);
  LOG_EVERY_FORM(FATAL);
}

TEST(LoggingMacros, EveryFormUnderHumblesNames)
{
  ASSERT_EQ(rcutils_logging_initialize(), RCUTILS_RET_OK);
  rcutils_logging_set_output_handler(&Capture);
  const rclcpp::Logger logger = rclcpp::get_logger("macro_test");
  ASSERT_EQ(
    rcutils_logging_set_logger_level("macro_test", RCUTILS_LOG_SEVERITY_DEBUG), RCUTILS_RET_OK);
  rclcpp::Clock clock;
  for (int pass = 0; pass < 2; ++pass) {
    LogEverything(logger, clock);
  }
  const std::multiset<std::string> seen(g_messages.begin(), g_messages.end());
  for (const std::string severity : {"DEBUG", "INFO", "WARN", "ERROR", "FATAL"}) {
    SCOPED_TRACE(severity);
    for (const std::string form :
         {"plain", "expression", "function", "stream", "stream expression", "stream function"}) {
      EXPECT_EQ(seen.count(severity + " " + form + " 1"), 2u) << form;
    }
    for (const std::string form :
         {"once", "skipfirst", "throttle", "stream once", "stream skipfirst", "stream throttle"}) {
      EXPECT_EQ(seen.count(severity + " " + form + " 1"), 1u) << form;
    }
    // Skipped the first time, then throttled within the second.
    for (const std::string form : {"skipfirst throttle", "stream skipfirst throttle"}) {
      EXPECT_EQ(seen.count(severity + " " + form + " 1"), 0u) << form;
    }
  }
}

}  // namespace
