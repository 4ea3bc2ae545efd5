# The KZ7 picture writer: "mirak picture" and the tests' picture fixtures.
list(APPEND MIRAK_HOST_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/kz7_writer.cpp)

add_executable(kz7_writer_test ${CMAKE_CURRENT_SOURCE_DIR}/kz7_writer_test.cpp)
target_link_libraries(kz7_writer_test PRIVATE mirak_host GTest::gtest_main)
gtest_discover_tests(kz7_writer_test PROPERTIES TIMEOUT 60)
