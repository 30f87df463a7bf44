# Copyright 2026 Kestrova contributors
# Licensed under the Apache License, Version 2.0.
#
# Run by ament_package(): installs the resource index of the component classes that
# rclcpp_components_register_node(s) recorded, so that tools find them by package.
get_property(_rcph_indices GLOBAL PROPERTY _RCLCPP_COMPONENTS_INDICES)
if(_rcph_indices)
  list(REMOVE_DUPLICATES _rcph_indices)
  foreach(_rcph_index ${_rcph_indices})
    get_property(_rcph_nodes GLOBAL PROPERTY "_RCLCPP_COMPONENTS_${_rcph_index}_NODES")
    set(_rcph_file "${CMAKE_CURRENT_BINARY_DIR}/rclcpp_components/index/${_rcph_index}/${PROJECT_NAME}")
    file(GENERATE OUTPUT "${_rcph_file}" CONTENT "${_rcph_nodes}")
    install(FILES "${_rcph_file}"
      DESTINATION "share/ament_index/resource_index/${_rcph_index}")
  endforeach()
endif()
