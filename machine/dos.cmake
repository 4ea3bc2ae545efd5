# DOS files over host folders, the built-in command interpreter and the memory model, with their
# unit tests.
target_sources(mirak_machine PRIVATE dos_files.cpp host_calls.cpp command_interpreter.cpp memory_model.cpp)

add_executable(mirak_dos_tests dos_files_test.cpp command_interpreter_test.cpp
                               memory_model_test.cpp)
target_link_libraries(mirak_dos_tests PRIVATE mirak_machine GTest::gtest_main)
gtest_discover_tests(mirak_dos_tests PROPERTIES TIMEOUT 60)
