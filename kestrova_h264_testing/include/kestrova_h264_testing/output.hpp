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

// Checks on what a program under test printed: its lines, how often a text occurs, and the one
// FATAL line with which every program reports a start-up error.

#ifndef KESTROVA_H264_TESTING__OUTPUT_HPP_
#define KESTROVA_H264_TESTING__OUTPUT_HPP_

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace kestrova_h264_testing
{

/// The lines of `text`, without their line feeds.
std::vector<std::string> Lines(const std::string & text);

/// How often `needle` occurs in `text`, overlapping occurrences included.
std::size_t CountOf(const std::string & text, const std::string & needle);

/// The lines of `text` that contain "FATAL".
std::vector<std::string> FatalLines(const std::string & text);

/// Passes when `text` (a program's standard error, say) holds rcutils' "[FATAL]" tag exactly
/// once (OnlyFatalLine), no other line contains "FATAL", and `expected` stands after the tag on
/// that line. Use as `EXPECT_TRUE(HasOneFatalLineNaming(program.Stderr(), "..."))`; the failure
/// message shows what was wrong.
testing::AssertionResult HasOneFatalLineNaming(
  const std::string & text, const std::string & expected);

}  // namespace kestrova_h264_testing

#endif  // KESTROVA_H264_TESTING__OUTPUT_HPP_
