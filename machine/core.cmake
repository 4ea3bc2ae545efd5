# Screen and console font, keyboard, mouse driver and script, host settings, headless display,
# screenshots and the machine's composition, with their unit tests.
target_sources(mirak_machine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/console_font.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keyboard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mouse_driver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mouse_script.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/png.cpp
  ${CMAKE_CURRENT_LIST_DIR}/display_none.cpp)

add_executable(machine_core_test
  ${CMAKE_CURRENT_LIST_DIR}/console_font_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screen_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keyboard_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mouse_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_settings_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output_file_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/png_test.cpp)
target_link_libraries(machine_core_test PRIVATE mirak_machine GTest::gtest_main)
gtest_discover_tests(machine_core_test PROPERTIES TIMEOUT 60)

# The composition of the whole machine, with the DOS files and the interpreter of dos.cmake.
target_sources(mirak_machine PRIVATE ${CMAKE_CURRENT_LIST_DIR}/machine.cpp)
add_executable(machine_composition_test ${CMAKE_CURRENT_LIST_DIR}/machine_test.cpp)
target_link_libraries(machine_composition_test PRIVATE mirak_machine GTest::gtest_main)
gtest_discover_tests(machine_composition_test PROPERTIES TIMEOUT 60)
