#The writers of the shell font and of dos.pos.
list(APPEND MIRAK_HOST_SOURCES ${CMAKE_CURRENT_SOURCE_DIR} / shell_files.cpp)

    add_executable(shell_files_test ${CMAKE_CURRENT_SOURCE_DIR} / shell_files_test.cpp)
        target_link_libraries(shell_files_test PRIVATE mirak_host GTest::gtest_main)
            gtest_discover_tests(shell_files_test PROPERTIES TIMEOUT 60)
