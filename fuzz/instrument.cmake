# The fuzz build: clang, with coverage for libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# over the whole tree, so that the targets see into every library they run.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "MIRAK_FUZZ needs clang (15 or newer, for std::source_location): configure "
                      "with -DCMAKE_CXX_COMPILER=clang++-19 -DCMAKE_C_COMPILER=clang-19 "
                      "(scripts/fuzz.sh does)")
endif()
add_compile_options(-fsanitize=address,undefined,fuzzer-no-link -fno-omit-frame-pointer
                    -fno-sanitize-recover=all)
add_link_options(-fsanitize=address,undefined)
