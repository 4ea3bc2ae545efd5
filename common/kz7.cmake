# The KZ7 picture reader, shared by novar and zeiko.
list(APPEND MIRAK_COMMON_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/kz7_picture.cpp)
