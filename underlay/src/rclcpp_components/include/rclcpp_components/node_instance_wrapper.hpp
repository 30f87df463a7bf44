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

#ifndef RCLCPP_COMPONENTS__NODE_INSTANCE_WRAPPER_HPP_
#define RCLCPP_COMPONENTS__NODE_INSTANCE_WRAPPER_HPP_

// A node made by a component factory: the node object itself (of the component's class) and
// its base interface, which executors take.

#include <memory>
#include <utility>

#include "rclcpp/node_interfaces/node_base_interface.hpp"

namespace rclcpp_components
{

/// Keeps a component's node alive and gives its base interface.
class NodeInstanceWrapper
{
public:
  NodeInstanceWrapper() = default;

  NodeInstanceWrapper(
    std::shared_ptr<void> node_instance,
    rclcpp::node_interfaces::NodeBaseInterface::SharedPtr node_base)
  : node_instance_(std::move(node_instance)), node_base_(std::move(node_base))
  {
  }

  /// The node object, of the component's class.
  const std::shared_ptr<void> get_node_instance() const { return node_instance_; }

  /// What an executor adds.
  rclcpp::node_interfaces::NodeBaseInterface::SharedPtr get_node_base_interface()
  {
    return node_base_;
  }

private:
  std::shared_ptr<void> node_instance_;
  rclcpp::node_interfaces::NodeBaseInterface::SharedPtr node_base_;
};

}  // namespace rclcpp_components

#endif  // RCLCPP_COMPONENTS__NODE_INSTANCE_WRAPPER_HPP_
