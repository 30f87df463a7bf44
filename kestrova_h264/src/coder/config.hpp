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

// Reading a coder's pipeline description from the configuration file and completing it with the
// caps of its frames; kept apart from GStreamer so that every failure is a ConfigError.

#ifndef CODER__CONFIG_HPP_
#define CODER__CONFIG_HPP_

#include <string>

namespace kestrova_h264
{
namespace detail
{

/// Reads the pipeline description template stored under `key` in kConfigPath.
/// Throws ConfigError naming the file and the key.
std::string LoadDescription(const char * key);

/// Replaces the template's single "%s" with `caps` and each "%%" with "%". A template without
/// "%s" is used as written. Any other conversion, a second "%s" or a lone '%' throws
/// ConfigError for `key`: the text is never handed to a printf-style formatter.
std::string CompleteDescription(
  const std::string & templ, const std::string & caps, const char * key);

/// The description under `key` completed with `caps` (LoadDescription, CompleteDescription).
std::string ConfiguredDescription(const char * key, const std::string & caps);

/// Builds the pipeline of `key` once with `caps` and discards it, which loads its plug-ins.
/// Silent; every failure is ignored.
void PreloadDescription(const char * key, const std::string & caps);

}  // namespace detail
}  // namespace kestrova_h264

#endif  // CODER__CONFIG_HPP_
