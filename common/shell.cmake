# The shell's window protocol (dos.pos) and the shell font's text drawing, with their tests: a
# probe program runs each operation as a tool does, and the tests drive it through the harness.
list(APPEND MIRAK_COMMON_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/window_protocol.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell_font.cpp)

add_executable(shell_probe ${CMAKE_CURRENT_SOURCE_DIR}/shell_probe.cpp)
target_link_libraries(shell_probe PRIVATE mirak_common)

add_executable(shell_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/window_protocol_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell_font_test.cpp)
target_link_libraries(shell_tests PRIVATE mirak_harness mirak_test_support GTest::gtest_main)
add_dependencies(shell_tests shell_probe)
gtest_discover_tests(shell_tests PROPERTIES TIMEOUT 60)
