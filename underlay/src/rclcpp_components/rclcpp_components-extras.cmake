# Copyright 2026 Kestrova contributors
# Licensed under the Apache License, Version 2.0.
#
# What find_package(rclcpp_components) brings besides the library: the CMake functions that
# turn a registered component into an executable, and the hook that writes the resource index.
set(rclcpp_components_NODE_TEMPLATE
  "${rclcpp_components_DIR}/../node_main.cpp.in")
include("${rclcpp_components_DIR}/rclcpp_components_register_node.cmake")
find_package(ament_cmake_core QUIET REQUIRED)
ament_register_extension("ament_package" "rclcpp_components"
  "rclcpp_components_package_hook.cmake")
