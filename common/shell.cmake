# The shell's window protocol (dos.pos) and the shell font's text drawing.
list(APPEND MIRAK_COMMON_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/window_protocol.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell_font.cpp)
