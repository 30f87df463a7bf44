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

#ifndef KESTROVA_H264_TESTING__TEST_MAIN_HPP_
#define KESTROVA_H264_TESTING__TEST_MAIN_HPP_

#include <functional>
#include <string>

namespace kestrova_h264_testing
{

/// Set-up that must happen once, before any test and before rclcpp starts (moving into a
/// private mount namespace, say). Returns false with a reason to stop the binary.
using Prepare = std::function<bool(std::string * error)>;

/// Runs the tests of a process-test binary: `prepare` (once: a binary re-executed by a death
/// test inherits its effect), then ROS_LOCALHOST_ONLY=1 and a ROS_DOMAIN_ID of the binary's own
/// derived from its process id (started programs inherit both, so test binaries run side by
/// side do not see each other's topics), rclcpp without signal handlers, and the tests. Use as
/// `int main(int c, char ** v) {return kestrova_h264_testing::ProcessTestMain(c, v);}`.
int ProcessTestMain(int argc, char ** argv, const Prepare & prepare = nullptr);

}  // namespace kestrova_h264_testing

#endif  // KESTROVA_H264_TESTING__TEST_MAIN_HPP_
