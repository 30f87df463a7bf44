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

bool Yes() {return true;}

// Runs every form twice: ONCE and SKIPFIRST log once, THROTTLE once within its second.
void LogEverything(const rclcpp::Logger & logger, rclcpp::Clock & clock)
{
  RCLCPP_DEBUG(logger, "DEBUG plain %d", 1);
  RCLCPP_DEBUG_ONCE(logger, "DEBUG once %d", 1);
  RCLCPP_DEBUG_EXPRESSION(logger, true, "DEBUG expression %d", 1);
  RCLCPP_DEBUG_FUNCTION(logger, &Yes, "DEBUG function %d", 1);
  RCLCPP_DEBUG_SKIPFIRST(logger, "DEBUG skipfirst %d", 1);
  RCLCPP_DEBUG_THROTTLE(logger, clock, 1000, "DEBUG throttle %d", 1);
  RCLCPP_DEBUG_SKIPFIRST_THROTTLE(logger, clock, 1000, "DEBUG skipfirst throttle %d", 1);
  RCLCPP_DEBUG_STREAM(logger, "DEBUG stream " << 1);
  RCLCPP_DEBUG_STREAM_ONCE(logger, "DEBUG stream once " << 1);
  RCLCPP_DEBUG_STREAM_EXPRESSION(logger, true, "DEBUG stream expression " << 1);
  RCLCPP_DEBUG_STREAM_FUNCTION(logger, &Yes, "DEBUG stream function " << 1);
  RCLCPP_DEBUG_STREAM_SKIPFIRST(logger, "DEBUG stream skipfirst " << 1);
  RCLCPP_DEBUG_STREAM_THROTTLE(logger, clock, 1000, "DEBUG stream throttle " << 1);
  RCLCPP_DEBUG_STREAM_SKIPFIRST_THROTTLE(logger, clock, 1000, "DEBUG stream skipfirst throttle " << 1);
  RCLCPP_INFO(logger, "INFO plain %d", 1);
  RCLCPP_INFO_ONCE(logger, "INFO once %d", 1);
  RCLCPP_INFO_EXPRESSION(logger, true, "INFO expression %d", 1);
  RCLCPP_INFO_FUNCTION(logger, &Yes, "INFO function %d", 1);
  RCLCPP_INFO_SKIPFIRST(logger, "INFO skipfirst %d", 1);
  RCLCPP_INFO_THROTTLE(logger, clock, 1000, "INFO throttle %d", 1);
  RCLCPP_INFO_SKIPFIRST_THROTTLE(logger, clock, 1000, "INFO skipfirst throttle %d", 1);
  RCLCPP_INFO_STREAM(logger, "INFO stream " << 1);
  RCLCPP_INFO_STREAM_ONCE(logger, "INFO stream once " << 1);
  RCLCPP_INFO_STREAM_EXPRESSION(logger, true, "INFO stream expression " << 1);
  RCLCPP_INFO_STREAM_FUNCTION(logger, &Yes, "INFO stream function " << 1);
  RCLCPP_INFO_STREAM_SKIPFIRST(logger, "INFO stream skipfirst " << 1);
  RCLCPP_INFO_STREAM_THROTTLE(logger, clock, 1000, "INFO stream throttle " << 1);
  RCLCPP_INFO_STREAM_SKIPFIRST_THROTTLE(logger, clock, 1000, "INFO stream skipfirst throttle " << 1);
  RCLCPP_WARN(logger, "WARN plain %d", 1);
  RCLCPP_WARN_ONCE(logger, "WARN once %d", 1);
  RCLCPP_WARN_EXPRESSION(logger, true, "WARN expression %d", 1);
  RCLCPP_WARN_FUNCTION(logger, &Yes, "WARN function %d", 1);
  RCLCPP_WARN_SKIPFIRST(logger, "WARN skipfirst %d", 1);
  RCLCPP_WARN_THROTTLE(logger, clock, 1000, "WARN throttle %d", 1);
  RCLCPP_WARN_SKIPFIRST_THROTTLE(logger, clock, 1000, "WARN skipfirst throttle %d", 1);
  RCLCPP_WARN_STREAM(logger, "WARN stream " << 1);
  RCLCPP_WARN_STREAM_ONCE(logger, "WARN stream once " << 1);
  RCLCPP_WARN_STREAM_EXPRESSION(logger, true, "WARN stream expression " << 1);
  RCLCPP_WARN_STREAM_FUNCTION(logger, &Yes, "WARN stream function " << 1);
  RCLCPP_WARN_STREAM_SKIPFIRST(logger, "WARN stream skipfirst " << 1);
  RCLCPP_WARN_STREAM_THROTTLE(logger, clock, 1000, "WARN stream throttle " << 1);
  RCLCPP_WARN_STREAM_SKIPFIRST_THROTTLE(logger, clock, 1000, "WARN stream skipfirst throttle " << 1);
  RCLCPP_ERROR(logger, "ERROR plain %d", 1);
  RCLCPP_ERROR_ONCE(logger, "ERROR once %d", 1);
  RCLCPP_ERROR_EXPRESSION(logger, true, "ERROR expression %d", 1);
  RCLCPP_ERROR_FUNCTION(logger, &Yes, "ERROR function %d", 1);
  RCLCPP_ERROR_SKIPFIRST(logger, "ERROR skipfirst %d", 1);
  RCLCPP_ERROR_THROTTLE(logger, clock, 1000, "ERROR throttle %d", 1);
  RCLCPP_ERROR_SKIPFIRST_THROTTLE(logger, clock, 1000, "ERROR skipfirst throttle %d", 1);
  RCLCPP_ERROR_STREAM(logger, "ERROR stream " << 1);
  RCLCPP_ERROR_STREAM_ONCE(logger, "ERROR stream once " << 1);
  RCLCPP_ERROR_STREAM_EXPRESSION(logger, true, "ERROR stream expression " << 1);
  RCLCPP_ERROR_STREAM_FUNCTION(logger, &Yes, "ERROR stream function " << 1);
  RCLCPP_ERROR_STREAM_SKIPFIRST(logger, "ERROR stream skipfirst " << 1);
  RCLCPP_ERROR_STREAM_THROTTLE(logger, clock, 1000, "ERROR stream throttle " << 1);
  RCLCPP_ERROR_STREAM_SKIPFIRST_THROTTLE(logger, clock, 1000, "ERROR stream skipfirst throttle " << 1);
  RCLCPP_FATAL(logger, "FATAL plain %d", 1);
  RCLCPP_FATAL_ONCE(logger, "FATAL once %d", 1);
  RCLCPP_FATAL_EXPRESSION(logger, true, "FATAL expression %d", 1);
  RCLCPP_FATAL_FUNCTION(logger, &Yes, "FATAL function %d", 1);
  RCLCPP_FATAL_SKIPFIRST(logger, "FATAL skipfirst %d", 1);
  RCLCPP_FATAL_THROTTLE(logger, clock, 1000, "FATAL throttle %d", 1);
  RCLCPP_FATAL_SKIPFIRST_THROTTLE(logger, clock, 1000, "FATAL skipfirst throttle %d", 1);
  RCLCPP_FATAL_STREAM(logger, "FATAL stream " << 1);
  RCLCPP_FATAL_STREAM_ONCE(logger, "FATAL stream once " << 1);
  RCLCPP_FATAL_STREAM_EXPRESSION(logger, true, "FATAL stream expression " << 1);
  RCLCPP_FATAL_STREAM_FUNCTION(logger, &Yes, "FATAL stream function " << 1);
  RCLCPP_FATAL_STREAM_SKIPFIRST(logger, "FATAL stream skipfirst " << 1);
  RCLCPP_FATAL_STREAM_THROTTLE(logger, clock, 1000, "FATAL stream throttle " << 1);
  RCLCPP_FATAL_STREAM_SKIPFIRST_THROTTLE(logger, clock, 1000, "FATAL stream skipfirst throttle " << 1);
}

TEST(LoggingMacros, EveryFormUnderHumblesNames) {
  ASSERT_EQ(rcutils_logging_initialize(), RCUTILS_RET_OK);
  rcutils_logging_set_output_handler(&Capture);
  const rclcpp::Logger logger = rclcpp::get_logger("macro_test");
  rcutils_logging_set_logger_level("macro_test", RCUTILS_LOG_SEVERITY_DEBUG);
  rclcpp::Clock clock;
  for (int pass = 0; pass < 2; ++pass) {
    LogEverything(logger, clock);
  }
  const std::multiset<std::string> seen(g_messages.begin(), g_messages.end());
  for (const std::string severity : {"DEBUG", "INFO", "WARN", "ERROR", "FATAL"}) {
    SCOPED_TRACE(severity);
    for (const std::string form : {"plain", "expression", "function", "stream",
        "stream expression", "stream function"})
    {
      EXPECT_EQ(seen.count(severity + " " + form + " 1"), 2u) << form;
    }
    for (const std::string form : {"once", "skipfirst", "throttle", "stream once",
        "stream skipfirst", "stream throttle"})
    {
      EXPECT_EQ(seen.count(severity + " " + form + " 1"), 1u) << form;
    }
    // Skipped the first time, then throttled within the second.
    for (const std::string form : {"skipfirst throttle", "stream skipfirst throttle"}) {
      EXPECT_EQ(seen.count(severity + " " + form + " 1"), 0u) << form;
    }
  }
}

}  // namespace
