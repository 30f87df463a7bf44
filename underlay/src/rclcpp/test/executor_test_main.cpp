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

// Entry point of the executor tests: one ROS context for the process, loopback only, in a DDS
// domain of its own so that test binaries running side by side stay apart.

#include "executor_test_support.hpp"

int main(int argc, char ** argv)
{
  return executor_test::run_tests_in_private_domain(argc, argv);
}
