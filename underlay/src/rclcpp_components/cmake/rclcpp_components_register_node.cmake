# Copyright 2026 Kestrova contributors
# Licensed under the Apache License, Version 2.0.
#
# rclcpp_components_register_node(<library target> PLUGIN <class> EXECUTABLE <name>
#   [EXECUTOR <executor class>] [RESOURCE_INDEX <index>])
# Generates and installs the executable <name>, which loads the component library, creates the
# node of class <class> (registered there with RCLCPP_COMPONENTS_REGISTER_NODE) and spins it
# with rclcpp::executors::<executor class> (SingleThreadedExecutor by default). The class is
# also listed in the package's ament resource index, as rclcpp_components_register_nodes does.
macro(rclcpp_components_register_node target)
  cmake_parse_arguments(_rcr "" "PLUGIN;EXECUTABLE;EXECUTOR;RESOURCE_INDEX" "" ${ARGN})
  if(_rcr_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "rclcpp_components_register_node() called with unused arguments: "
      "${_rcr_UNPARSED_ARGUMENTS}")
  endif()
  if("${_rcr_PLUGIN}" STREQUAL "")
    message(FATAL_ERROR
      "rclcpp_components_register_node() needs a PLUGIN argument for target ${target}")
  endif()
  if("${_rcr_EXECUTABLE}" STREQUAL "")
    message(FATAL_ERROR
      "rclcpp_components_register_node() needs an EXECUTABLE argument for target ${target}")
  endif()
  set(executor "SingleThreadedExecutor")
  if(NOT "${_rcr_EXECUTOR}" STREQUAL "")
    set(executor "${_rcr_EXECUTOR}")
  endif()
  set(component "${_rcr_PLUGIN}")
  set(node "${_rcr_EXECUTABLE}")
  set(library_name "$<TARGET_FILE_NAME:${target}>")
  set(library_build_dir "$<TARGET_FILE_DIR:${target}>")
  _rclcpp_components_add_to_index("${_rcr_RESOURCE_INDEX}" "${component}" "${target}")

  configure_file("${rclcpp_components_NODE_TEMPLATE}"
    "${PROJECT_BINARY_DIR}/rclcpp_components/node_main_configured_${node}.cpp.in" @ONLY)
  file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/rclcpp_components/node_main_${node}.cpp"
    INPUT "${PROJECT_BINARY_DIR}/rclcpp_components/node_main_configured_${node}.cpp.in")
  add_executable(${node} "${PROJECT_BINARY_DIR}/rclcpp_components/node_main_${node}.cpp")
  ament_target_dependencies(${node} rclcpp rclcpp_components)
  target_link_libraries(${node} ${CMAKE_DL_LIBS})
  # The library is loaded at run time; build it whenever the executable is built.
  add_dependencies(${node} ${target})
  install(TARGETS ${node} DESTINATION lib/${PROJECT_NAME})
endmacro()

# rclcpp_components_register_nodes(<library target> <class> [<class> ...]
#   [RESOURCE_INDEX <index>])
# Lists the classes of the component library in the package's ament resource index.
macro(rclcpp_components_register_nodes target)
  cmake_parse_arguments(_rcrs "" "RESOURCE_INDEX" "" ${ARGN})
  foreach(_rcrs_class ${_rcrs_UNPARSED_ARGUMENTS})
    _rclcpp_components_add_to_index("${_rcrs_RESOURCE_INDEX}" "${_rcrs_class}" "${target}")
  endforeach()
endmacro()

# Remembers "<class>;lib/<library file>" for the resource index written by ament_package().
function(_rclcpp_components_add_to_index index class target)
  if("${index}" STREQUAL "")
    set(index "rclcpp_components")
  endif()
  set_property(GLOBAL APPEND PROPERTY _RCLCPP_COMPONENTS_INDICES "${index}")
  set_property(GLOBAL APPEND_STRING PROPERTY "_RCLCPP_COMPONENTS_${index}_NODES"
    "${class};lib/$<TARGET_FILE_NAME:${target}>\n")
endfunction()
