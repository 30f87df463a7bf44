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

// Reading /etc/kestrova/gst.yaml and completing its descriptions (config.hpp).

#include "config.hpp"

#include <gst/gst.h>
#include <yaml-cpp/yaml.h>

#include <string>

#include "coder_pipeline.hpp"
#include "kestrova_h264/config_error.hpp"
#include "kestrova_h264/gst_ptr.hpp"

namespace kestrova_h264
{

ConfigError::ConfigError(
  const std::string & file, const std::string & key, const std::string & reason)
: std::runtime_error(file + ": key '" + key + "': " + reason), file_(file), key_(key)
{
}

namespace detail
{

std::string LoadDescription(const char * key)
{
  YAML::Node root;
  try {
    root = YAML::LoadFile(kConfigPath);
  } catch (const YAML::BadFile &) {
    throw ConfigError(kConfigPath, key, "the file is missing or cannot be read");
  } catch (const YAML::Exception & e) {
    throw ConfigError(kConfigPath, key, std::string("the file is not valid YAML: ") + e.what());
  }
  if (!root.IsMap()) {
    throw ConfigError(kConfigPath, key, "the top level of the file is not a mapping");
  }
  // Looked up through a const node so that a missing key is not added to the document.
  const YAML::Node value = static_cast<const YAML::Node &>(root)[key];
  if (!value.IsDefined()) {
    throw ConfigError(kConfigPath, key, "the key is absent");
  }
  if (value.IsSequence() || value.IsMap()) {
    throw ConfigError(
      kConfigPath, key,
      std::string("the value is a ") + (value.IsMap() ? "mapping" : "sequence") +
        ", not a pipeline description");
  }
  try {
    // A null or empty value reads as the text "null", which parses to no pipeline.
    return value.as<std::string>();
  } catch (const YAML::Exception & e) {
    throw ConfigError(kConfigPath, key, e.what());
  }
}

std::string CompleteDescription(
  const std::string & templ, const std::string & caps, const char * key)
{
  std::string out;
  out.reserve(templ.size() + caps.size());
  bool caps_used = false;
  for (std::size_t i = 0; i < templ.size(); ++i) {
    if (templ[i] != '%') {
      out += templ[i];
      continue;
    }
    const char next = i + 1 < templ.size() ? templ[i + 1] : '\0';
    if (next == '%') {
      out += '%';
    } else if (next == 's' && !caps_used) {
      out += caps;
      caps_used = true;
    } else {
      throw ConfigError(
        kConfigPath, key,
        "the description has a conversion other than one %s at offset " + std::to_string(i) +
          " (write a literal percent sign as %%)");
    }
    ++i;
  }
  return out;
}

std::string ConfiguredDescription(const char * key, const std::string & caps)
{
  return CompleteDescription(LoadDescription(key), caps, key);
}

void PreloadDescription(const char * key, const std::string & caps)
{
  InitGstreamer();
  std::string description;
  try {
    description = ConfiguredDescription(key, caps);
  } catch (const ConfigError &) {
    return;
  }
  GError * error = nullptr;
  // Built and released at once: loading the plug-ins is all that is wanted.
  SinkElement(gst_parse_launch(description.c_str(), &error));
  g_clear_error(&error);
}

}  // namespace detail
}  // namespace kestrova_h264
