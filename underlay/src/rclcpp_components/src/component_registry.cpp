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

// The registry of component factories and the loading of component libraries.

#include "rclcpp_components/component_registry.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace rclcpp_components
{

namespace
{

struct Registry
{
  std::mutex mutex;
  std::vector<std::pair<std::string, NodeFactoryCreator>> factories;
};

// Built on first use: libraries register from their static initialisers, in any order.
Registry & registry()
{
  static Registry instance;
  return instance;
}

}  // namespace

void register_node_factory(const std::string & class_name, NodeFactoryCreator creator)
{
  Registry & r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto found = std::find_if(r.factories.begin(), r.factories.end(), [&](const auto & entry) {
    return entry.first == class_name;
  });
  if (found != r.factories.end()) {
    found->second = std::move(creator);
  } else {
    r.factories.emplace_back(class_name, std::move(creator));
  }
}

std::vector<std::string> get_registered_node_factories()
{
  Registry & r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::vector<std::string> names;
  for (const auto & entry : r.factories) {
    names.push_back(entry.first);
  }
  return names;
}

std::shared_ptr<NodeFactory> create_node_factory(const std::string & class_name)
{
  NodeFactoryCreator creator;
  {
    Registry & r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto & entry : r.factories) {
      if (entry.first == class_name) {
        creator = entry.second;
      }
    }
  }
  return creator ? creator() : nullptr;
}

void load_component_library(
  const std::string & library, const std::vector<std::string> & search_dirs)
{
  // The handle is never closed: the library's classes and nodes live as long as the process.
  if (dlopen(library.c_str(), RTLD_NOW | RTLD_GLOBAL) != nullptr) {
    return;
  }
  std::string reasons = dlerror();
  if (library.find('/') == std::string::npos) {
    for (const auto & dir : search_dirs) {
      const std::string path = dir + "/" + library;
      if (dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL) != nullptr) {
        return;
      }
      reasons += "; " + std::string(dlerror());
    }
  }
  throw std::runtime_error("failed to load component library '" + library + "': " + reasons);
}

}  // namespace rclcpp_components
