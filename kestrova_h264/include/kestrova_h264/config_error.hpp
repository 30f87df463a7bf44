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

// Where the coders read their pipelines, and the exception that says why the file could not give
// one: a missing or unusable configuration is a start-up error the programs report and stop on.

#ifndef KESTROVA_H264__CONFIG_ERROR_HPP_
#define KESTROVA_H264__CONFIG_ERROR_HPP_

#include <stdexcept>
#include <string>

namespace kestrova_h264
{

/// Pipeline configuration file read by every coder object at construction.
inline constexpr char kConfigPath[] = "/etc/kestrova/gst.yaml";

/// The configuration file could not give a pipeline description for a key: the file is missing,
/// unreadable or not YAML, its top level is not a mapping, or the key is absent or does not hold
/// a scalar. what() names the file and the key.
class ConfigError : public std::runtime_error
{
public:
  /// Builds the text "<file>: key '<key>': <reason>".
  ConfigError(const std::string & file, const std::string & key, const std::string & reason);

  /// Path of the configuration file.
  const std::string & file() const noexcept { return file_; }
  /// Key that was being read.
  const std::string & key() const noexcept { return key_; }

private:
  std::string file_;
  std::string key_;
};

}  // namespace kestrova_h264

#endif  // KESTROVA_H264__CONFIG_ERROR_HPP_
