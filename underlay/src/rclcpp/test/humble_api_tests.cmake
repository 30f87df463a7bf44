# Wait sets, type adapters, content filters, topic statistics and acknowledgements: the parts of Humble's API
# that ROS 2's examples use beyond topics and executors.
# Included from the package's CMakeLists.txt inside if(BUILD_TESTING).

# One ROS context for the whole binary, set up by the executor tests' main.
ament_add_gtest(test_humble_api
  "${CMAKE_CURRENT_LIST_DIR}/executor_test_main.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/test_wait_sets.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/test_type_adapters.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/test_content_filter.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/test_topic_statistics.cpp"
  SKIP_LINKING_MAIN_LIBRARIES
  TIMEOUT 120
  ENV ROS_LOCALHOST_ONLY=1)
if(TARGET test_humble_api)
  target_link_libraries(test_humble_api rclcpp gtest)
  ament_target_dependencies(test_humble_api std_msgs sensor_msgs statistics_msgs test_msgs)
endif()

# Its own main: the binary is also the subscriber process it stops and resumes.
ament_add_gtest(test_wait_for_all_acked "${CMAKE_CURRENT_LIST_DIR}/test_wait_for_all_acked.cpp"
  SKIP_LINKING_MAIN_LIBRARIES
  TIMEOUT 90
  ENV ROS_LOCALHOST_ONLY=1)
if(TARGET test_wait_for_all_acked)
  target_link_libraries(test_wait_for_all_acked rclcpp gtest)
  ament_target_dependencies(test_wait_for_all_acked std_msgs)
endif()
