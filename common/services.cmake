# The tool services: numbers, logical window, ToolServices and RunTool, with their tests.
list(APPEND MIRAK_COMMON_SOURCES ${CMAKE_CURRENT_LIST_DIR}/numbers.cpp
     ${CMAKE_CURRENT_LIST_DIR}/services.cpp ${CMAKE_CURRENT_LIST_DIR}/run_tool.cpp)

add_executable(numbers_tests ${CMAKE_CURRENT_LIST_DIR}/numbers_test.cpp)
target_link_libraries(numbers_tests PRIVATE mirak_common GTest::gtest_main)
gtest_discover_tests(numbers_tests DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 60)

add_executable(services_tests ${CMAKE_CURRENT_LIST_DIR}/services_test.cpp)
target_link_libraries(services_tests PRIVATE mirak_common GTest::gtest_main)
gtest_discover_tests(services_tests DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 60)
