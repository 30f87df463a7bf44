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

// The gtest entry point of process-test binaries.

#include "kestrova_h264_testing/test_main.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "rclcpp/rclcpp.hpp"

namespace kestrova_h264_testing
{

int ProcessTestMain(int argc, char ** argv, const Prepare & prepare)
{
  // Set once the set-up has run; a re-executed binary (death tests) inherits its effect.
  constexpr char kPreparedEnv[] = "KESTROVA_TEST_PREPARED";
  if (prepare && getenv(kPreparedEnv) == nullptr) {
    std::string error;
    if (!prepare(&error)) {
      std::fprintf(stderr, "cannot prepare the tests: %s\n", error.c_str());
      return 1;
    }
    setenv(kPreparedEnv, "1", 1);
  }
  // Nothing leaves this machine, and each test binary talks in a domain of its own.
  setenv("ROS_LOCALHOST_ONLY", "1", 1);
  const std::string domain = std::to_string(1 + getpid() % 200);
  setenv("ROS_DOMAIN_ID", domain.c_str(), 1);

  testing::InitGoogleTest(&argc, argv);
  rclcpp::init(argc, argv, rclcpp::InitOptions(), rclcpp::SignalHandlerOptions::None);
  const int result = RUN_ALL_TESTS();
  rclcpp::shutdown();
  return result;
}

}  // namespace kestrova_h264_testing
