# The writers of the shell font and of dos.pos.
list(APPEND MIRAK_HOST_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/shell_files.cpp)
