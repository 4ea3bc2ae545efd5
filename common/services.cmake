# The tool services: numbers, logical window, ToolServices and RunTool, with their tests.
list(APPEND MIRAK_COMMON_SOURCES ${CMAKE_CURRENT_LIST_DIR}/numbers.cpp)

add_executable(services_tests ${CMAKE_CURRENT_LIST_DIR}/numbers_test.cpp)
target_link_libraries(services_tests PRIVATE mirak_common GTest::gtest_main)
gtest_discover_tests(services_tests DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 60)
