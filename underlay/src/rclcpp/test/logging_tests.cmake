# The generated logging macros: every severity and form, under Humble's names.
# Included from the package's CMakeLists.txt inside if(BUILD_TESTING).

ament_add_gtest(test_logging_macros "${CMAKE_CURRENT_LIST_DIR}/test_logging_macros.cpp")
target_link_libraries(test_logging_macros rclcpp)
