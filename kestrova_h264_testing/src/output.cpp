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

// Checks on what a program under test printed (output.hpp).

#include "kestrova_h264_testing/output.hpp"

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kestrova_h264_testing/process.hpp"

namespace kestrova_h264_testing
{

std::vector<std::string> Lines(const std::string & text)
{
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

std::size_t CountOf(const std::string & text, const std::string & needle)
{
  std::size_t count = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

std::vector<std::string> FatalLines(const std::string & text)
{
  std::vector<std::string> fatal;
  for (const std::string & line : Lines(text)) {
    if (line.find("FATAL") != std::string::npos) {
      fatal.push_back(line);
    }
  }
  return fatal;
}

testing::AssertionResult HasOneFatalLineNaming(
  const std::string & text, const std::string & expected)
{
  const std::optional<std::string> line = OnlyFatalLine(text);
  if (!line) {
    return testing::AssertionFailure() << "not exactly one [FATAL] tag in:\n" << text;
  }
  // Nor may another line say FATAL in any other way.
  const std::size_t fatal_lines = FatalLines(text).size();
  if (fatal_lines != 1) {
    return testing::AssertionFailure() << fatal_lines << " lines contain FATAL, not one, in:\n"
                                       << text;
  }
  if (line->find(expected, line->find("[FATAL]")) == std::string::npos) {
    return testing::AssertionFailure() << "'" << expected << "' is not on the line: " << *line;
  }
  return testing::AssertionSuccess();
}

}  // namespace kestrova_h264_testing
