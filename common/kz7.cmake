# The KZ7 picture reader, shared by novar and zeiko.
list(APPEND MIRAK_COMMON_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/kz7_picture.cpp)

add_executable(kz7_picture_test ${CMAKE_CURRENT_SOURCE_DIR}/kz7_picture_test.cpp)
target_link_libraries(kz7_picture_test PRIVATE mirak_common GTest::gtest_main)
gtest_discover_tests(kz7_picture_test PROPERTIES TIMEOUT 60)
