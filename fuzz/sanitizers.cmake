# Compiler and test settings of the sanitizer build (VERDALO_SANITIZE) and the fuzzing
# build (VERDALO_FUZZ). Every library, test and the program are instrumented, so a test
# that runs the built program checks the program too.

set(VERDALO_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
if(VERDALO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VERDALO_FUZZ needs clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++-14")
  endif()
  # Coverage for libFuzzer in every library; only the fuzz targets link its main.
  list(APPEND VERDALO_SANITIZER_FLAGS -fsanitize=fuzzer-no-link)
endif()
add_compile_options(${VERDALO_SANITIZER_FLAGS})
add_link_options(-fsanitize=address,undefined)

# The environment of every test (and of the programs a test starts, which inherit it): any
# report ends the process with a failing exit code, and the suppressions of leaks in
# system libraries are found.
set(VERDALO_SANITIZER_SUPPRESSIONS ${CMAKE_SOURCE_DIR}/tests/sanitizers)
set(VERDALO_SANITIZER_ENVIRONMENT
  "ASAN_OPTIONS=detect_leaks=1:exitcode=86:halt_on_error=1:check_initialization_order=1:detect_stack_use_after_return=0:fast_unwind_on_malloc=0"
  "LSAN_OPTIONS=suppressions=${VERDALO_SANITIZER_SUPPRESSIONS}/lsan.supp:print_suppressions=0:exitcode=86"
  "UBSAN_OPTIONS=suppressions=${VERDALO_SANITIZER_SUPPRESSIONS}/ubsan.supp:print_stacktrace=1:halt_on_error=1:exitcode=86")
