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

#ifndef RCLCPP_COMPONENTS__REGISTER_NODE_MACRO_HPP_
#define RCLCPP_COMPONENTS__REGISTER_NODE_MACRO_HPP_

// RCLCPP_COMPONENTS_REGISTER_NODE(NodeClass): makes a node class of a component library known
// by name when the library is loaded, so that the executables rclcpp_components_register_node()
// generates (or a component container) can create it.

#include <memory>

#include "rclcpp_components/component_registry.hpp"
#include "rclcpp_components/node_factory_template.hpp"

#define RCLCPP_COMPONENTS_DETAIL_JOIN(a, b) RCLCPP_COMPONENTS_DETAIL_JOIN_INNER(a, b)
#define RCLCPP_COMPONENTS_DETAIL_JOIN_INNER(a, b) a##b

/// Registers NodeClass (constructible from rclcpp::NodeOptions) as a component; use it once per
/// class at namespace scope of a source file of the library.
#define RCLCPP_COMPONENTS_REGISTER_NODE(NodeClass)                                                 \
  namespace                                                                                        \
  {                                                                                                \
  struct RCLCPP_COMPONENTS_DETAIL_JOIN(rclcpp_components_registrar_, __LINE__)                     \
  {                                                                                                \
    RCLCPP_COMPONENTS_DETAIL_JOIN(rclcpp_components_registrar_, __LINE__)()                        \
    {                                                                                              \
      ::rclcpp_components::register_node_factory(                                                  \
        "rclcpp_components::NodeFactoryTemplate<" #NodeClass ">",                                  \
        []() { return std::make_shared<::rclcpp_components::NodeFactoryTemplate<NodeClass>>(); }); \
    }                                                                                              \
  } const RCLCPP_COMPONENTS_DETAIL_JOIN(rclcpp_components_registrar_instance_, __LINE__);          \
  }

#endif  // RCLCPP_COMPONENTS__REGISTER_NODE_MACRO_HPP_
