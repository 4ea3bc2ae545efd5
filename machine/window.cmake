# The SDL2 window display. Built in where SDL2 is found through pkg-config; without it the machine
# has the headless display only, and the window tests are left out.
pkg_check_modules(SDL2 IMPORTED_TARGET GLOBAL sdl2)
if(SDL2_FOUND)
  target_sources(mirak_machine PRIVATE display_window.cpp window_layout.cpp)
  target_link_libraries(mirak_machine PUBLIC PkgConfig::SDL2)
  target_compile_definitions(mirak_machine PUBLIC MIRAK_HAVE_WINDOW)
  set_property(GLOBAL PROPERTY MIRAK_HAVE_WINDOW ON)
else()
  message(STATUS "SDL2 not found: the window display is not built (install libsdl2-dev)")
endif()
