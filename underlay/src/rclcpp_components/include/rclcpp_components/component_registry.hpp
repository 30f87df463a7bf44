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

#ifndef RCLCPP_COMPONENTS__COMPONENT_REGISTRY_HPP_
#define RCLCPP_COMPONENTS__COMPONENT_REGISTRY_HPP_

// The process-wide registry of component factories. A component library registers its
// classes when it is loaded (RCLCPP_COMPONENTS_REGISTER_NODE); the executables that
// rclcpp_components_register_node() generates load the library and look the class up by name.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rclcpp_components/node_factory.hpp"
#include "rclcpp_components/visibility_control.hpp"

namespace rclcpp_components
{

/// Makes a new factory of one component class.
using NodeFactoryCreator = std::function<std::shared_ptr<NodeFactory>()>;

/// Registers the factory of a class under its name
/// ("rclcpp_components::NodeFactoryTemplate<ClassName>", as ROS 2 names it); a second
/// registration under the same name replaces the first.
RCLCPP_COMPONENTS_PUBLIC
void register_node_factory(const std::string & class_name, NodeFactoryCreator creator);

/// The names of every registered class, in the order they were registered.
RCLCPP_COMPONENTS_PUBLIC
std::vector<std::string> get_registered_node_factories();

/// A new factory of the class, or null when none is registered under the name.
RCLCPP_COMPONENTS_PUBLIC
std::shared_ptr<NodeFactory> create_node_factory(const std::string & class_name);

/// Loads a component library (its file name, found as the dynamic loader finds libraries, or a
/// path), which registers its classes; it stays loaded for the life of the process.
/// \param search_dirs directories tried, in order, when the loader does not find the name
/// Throws std::runtime_error naming the library and the loader's reason when it cannot.
RCLCPP_COMPONENTS_PUBLIC
void load_component_library(
  const std::string & library, const std::vector<std::string> & search_dirs = {});

}  // namespace rclcpp_components

#endif  // RCLCPP_COMPONENTS__COMPONENT_REGISTRY_HPP_
