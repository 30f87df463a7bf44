# Executors (single- and multi-threaded, callback groups, fairness of passes) and rates.
# Included from the package's CMakeLists.txt inside if(BUILD_TESTING).

ament_add_gtest(test_rate "${CMAKE_CURRENT_LIST_DIR}/test_rate.cpp")
if(TARGET test_rate)
  target_link_libraries(test_rate rclcpp)
endif()

# One ROS context for the whole binary, set up by its own main.
ament_add_gtest(test_executors
  "${CMAKE_CURRENT_LIST_DIR}/executor_test_main.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/test_executors.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/test_multi_threaded_executor.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/test_executor_examples.cpp"
  SKIP_LINKING_MAIN_LIBRARIES
  TIMEOUT 180
  ENV ROS_LOCALHOST_ONLY=1)
if(TARGET test_executors)
  target_link_libraries(test_executors rclcpp gtest)
  ament_target_dependencies(test_executors std_msgs)
endif()
