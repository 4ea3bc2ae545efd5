# The SDL2 window display, where SDL2 is found through pkg-config; without it the machine has the
# headless display only, and the window tests are left out. The backend is a module of its own
# (mirak_window.so beside the tools), loaded only when a tool asks for the window, so a headless
# run never maps SDL2 and the libraries it pulls in. mirak_window_backend holds the same code for
# the module and for the tests that drive the backend directly.
pkg_check_modules(SDL2 IMPORTED_TARGET GLOBAL sdl2)
if(SDL2_FOUND)
  set_target_properties(mirak_machine PROPERTIES POSITION_INDEPENDENT_CODE ON)
  add_library(mirak_window_backend STATIC display_window.cpp window_layout.cpp)
  set_target_properties(mirak_window_backend PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_link_libraries(mirak_window_backend PUBLIC mirak_machine PkgConfig::SDL2)

  add_library(mirak_window MODULE window_module.cpp)
  target_link_libraries(mirak_window PRIVATE mirak_window_backend)
  set_target_properties(mirak_window PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY
                                                          ${CMAKE_BINARY_DIR}/bin)

  target_sources(mirak_machine PRIVATE window_loader.cpp)
  target_link_libraries(mirak_machine PUBLIC ${CMAKE_DL_LIBS})
  target_compile_definitions(mirak_machine PUBLIC MIRAK_HAVE_WINDOW)
  set_property(GLOBAL PROPERTY MIRAK_HAVE_WINDOW ON)
else()
  message(STATUS "SDL2 not found: the window display is not built (install libsdl2-dev)")
endif()
set_property(GLOBAL APPEND PROPERTY MIRAK_INSTALL_MODULES mirak_window)
