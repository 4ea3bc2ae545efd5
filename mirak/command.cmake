# The mirak command, its parts and their tests.
pkg_check_modules(MIRAK_SDL2 REQUIRED IMPORTED_TARGET sdl2)
find_path(CLI11_INCLUDE_DIR CLI/CLI.hpp REQUIRED)
find_library(GIF_LIBRARY gif REQUIRED)

add_library(mirak_command_parts STATIC
  ${CMAKE_CURRENT_LIST_DIR}/drive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/images.cpp
  ${CMAKE_CURRENT_LIST_DIR}/launcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/outputs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player.cpp
  ${CMAKE_CURRENT_LIST_DIR}/progress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/show.cpp
  ${CMAKE_CURRENT_LIST_DIR}/video.cpp)
target_include_directories(mirak_command_parts PUBLIC ${PROJECT_SOURCE_DIR} ${CLI11_INCLUDE_DIR})
# mirak show and mirak play present through the window backend, linked in (the tools load it).
target_link_libraries(mirak_command_parts PUBLIC mirak_host mirak_speka mirak_common mirak_machine
                      mirak_window_backend ${GIF_LIBRARY})

add_executable(mirak ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(mirak PRIVATE mirak_command_parts)

add_executable(mirak_command_test ${CMAKE_CURRENT_LIST_DIR}/mirak_test.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/images_test.cpp)
target_link_libraries(mirak_command_test PRIVATE mirak_command_parts GTest::gtest_main)
gtest_discover_tests(mirak_command_test PROPERTIES TIMEOUT 60)

# The pictures of the demonstration run (scripts/demo.sh).
add_executable(mirak-demo-images ${CMAKE_CURRENT_LIST_DIR}/demo_images.cpp)
target_link_libraries(mirak-demo-images PRIVATE mirak_machine)

# The end-to-end tests need the tools the command starts.
add_executable(mirak_e2e_test ${CMAKE_CURRENT_LIST_DIR}/mirak_e2e_test.cpp)
target_link_libraries(mirak_e2e_test PRIVATE mirak_harness mirak_test_support mirak_host mirak_common
                      GTest::gtest_main)
gtest_discover_tests(mirak_e2e_test PROPERTIES TIMEOUT 120)
add_dependencies(mirak_e2e_test novar type speka zeiko mirak)

# The shell stand-in's parts, and the command around a tool's start end to end.
add_executable(mirak_launcher_test ${CMAKE_CURRENT_LIST_DIR}/launcher_test.cpp)
target_link_libraries(mirak_launcher_test PRIVATE mirak_command_parts GTest::gtest_main)
gtest_discover_tests(mirak_launcher_test PROPERTIES TIMEOUT 60)

add_executable(mirak_launch_e2e_test ${CMAKE_CURRENT_LIST_DIR}/launch_e2e_test.cpp)
target_link_libraries(mirak_launch_e2e_test PRIVATE mirak_harness mirak_test_support mirak_common
                      GTest::gtest_main)
target_compile_definitions(mirak_launch_e2e_test PRIVATE MIRAK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
gtest_discover_tests(mirak_launch_e2e_test PROPERTIES TIMEOUT 120)
add_dependencies(mirak_launch_e2e_test novar type speka zeiko mirak)
