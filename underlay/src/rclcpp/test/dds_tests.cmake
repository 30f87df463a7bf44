# The middleware layer: shared-memory sizing and fallback, discovery peers, joining running
# participants, the UDP receive queue, and entities the middleware refuses (from an XML
# profile, with RMW_FASTRTPS_USE_QOS_FROM_XML=1). Included from the package's CMakeLists.txt inside
# if(BUILD_TESTING).

ament_add_gtest(test_dds "${CMAKE_CURRENT_LIST_DIR}/test_dds.cpp"
  TIMEOUT 60
  ENV
    ROS_LOCALHOST_ONLY=1
    FASTRTPS_DEFAULT_PROFILES_FILE=${CMAKE_CURRENT_LIST_DIR}/fixtures/inconsistent_reader_profiles.xml
    RMW_FASTRTPS_USE_QOS_FROM_XML=1)
if(TARGET test_dds)
  target_link_libraries(test_dds rclcpp fastrtps)
  ament_target_dependencies(test_dds std_msgs)
endif()

# A participant joining running ones, over UDP only (shared memory off).
ament_add_gtest(test_discovery_join "${CMAKE_CURRENT_LIST_DIR}/test_discovery_join.cpp"
  TIMEOUT 60
  ENV ROS_LOCALHOST_ONLY=1 KESTROVA_SHM_SEGMENT_SIZE=0)
if(TARGET test_discovery_join)
  target_link_libraries(test_discovery_join rclcpp)
  ament_target_dependencies(test_discovery_join std_msgs)
endif()

# The queue between the UDP sockets and Fast DDS, on its own (and the gate before it).
ament_add_gtest(test_receive_queue "${CMAKE_CURRENT_LIST_DIR}/test_receive_queue.cpp" TIMEOUT 60)
if(TARGET test_receive_queue)
  target_link_libraries(test_receive_queue rclcpp fastrtps)
endif()

# Other vendors' ACKNACKs, found in RTPS messages and adapted for Fast DDS.
ament_add_gtest(test_acknack_adapter "${CMAKE_CURRENT_LIST_DIR}/test_acknack_adapter.cpp"
  TIMEOUT 60)
if(TARGET test_acknack_adapter)
  target_link_libraries(test_acknack_adapter rclcpp)
endif()

# Large samples through /dev/shm: rings, references and the readers that follow them.
ament_add_gtest(test_shared_samples "${CMAKE_CURRENT_LIST_DIR}/test_shared_samples.cpp"
  TIMEOUT 60
  ENV ROS_LOCALHOST_ONLY=1)
if(TARGET test_shared_samples)
  target_link_libraries(test_shared_samples rclcpp fastrtps)
  ament_target_dependencies(test_shared_samples sensor_msgs)
endif()
