# Compiler and test settings of the sanitizer builds (VERDALO_SANITIZE, VERDALO_TSAN) and
# the fuzzing build (VERDALO_FUZZ). Every library, test and the program are instrumented,
# so a test that runs the built program checks the program too.

set(VERDALO_SANITIZER_SUPPRESSIONS ${CMAKE_SOURCE_DIR}/tests/sanitizers)

if(VERDALO_TSAN)
  if(VERDALO_SANITIZE OR VERDALO_FUZZ)
    message(FATAL_ERROR "VERDALO_TSAN cannot be combined with VERDALO_SANITIZE or VERDALO_FUZZ")
  endif()
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VERDALO_TSAN needs clang: configure with -DCMAKE_CXX_COMPILER=clang++-14")
  endif()
  # Line tables are all that a report's stacks need, and take less building than full
  # debug information; -O1 as ThreadSanitizer's own documentation suggests. Both come
  # after the build type's -O2 -g, so they win.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O1 -gline-tables-only)
  add_link_options(-fsanitize=thread)
  # Any report ends the test with a failing exit code (as under AddressSanitizer).
  # Qt, glib, fontconfig, libcups and the other system libraries are not instrumented.
  # They synchronise their threads with atomics and futexes that ThreadSanitizer cannot
  # see, so the memory that their own code reaches through intercepted calls (malloc,
  # free, memcpy, pthread_mutex_destroy …) would show as raced on every hand-over
  # between two of their threads: ignore_noninstrumented_modules leaves out what those
  # libraries do inside themselves, while every access of the program's own code, and
  # the locks that Qt's headers let it see, are still checked. The few reports that
  # remain from Qt's uninstrumented synchronisation of the program's own objects are in
  # tsan.supp, each with its reason.
  set(VERDALO_SANITIZER_ENVIRONMENT
    "TSAN_OPTIONS=suppressions=${VERDALO_SANITIZER_SUPPRESSIONS}/tsan.supp:ignore_noninstrumented_modules=1:halt_on_error=1:exitcode=86:second_deadlock_stack=1:print_suppressions=0")
  return()
endif()

set(VERDALO_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
# -O1 as AddressSanitizer's own documentation suggests, and line tables, all that a
# report's stacks need: both come after the build type's -O2 -g, so they win, and take
# less building than -O2 with full debug information.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  list(APPEND VERDALO_SANITIZER_FLAGS -O1 -gline-tables-only)
else()
  list(APPEND VERDALO_SANITIZER_FLAGS -O1 -g1)
endif()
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
#
# The stack of each allocation is followed by its frame pointers: exact through the
# program's own code, which is built with them, it ends at the first frame of a system
# library, which is built without. Every leak and every bad access is found all the same,
# and a suppression, which names a system library, can only match less. The leaks that
# the media backends keep (FFmpeg's, GStreamer's) are allocated through helper libraries
# and are known only by frames deeper down: the tests that play movies
# (verdalo_add_test's EXACT_STACKS) follow each allocation's stack through every library
# with the unwinder, which makes every allocation many times slower.
set(verdalo_asan_options
  "detect_leaks=1:exitcode=86:halt_on_error=1:check_initialization_order=1:detect_stack_use_after_return=0")
set(VERDALO_SANITIZER_EXACT_STACKS "ASAN_OPTIONS=${verdalo_asan_options}:fast_unwind_on_malloc=0")
set(VERDALO_SANITIZER_ENVIRONMENT
  "ASAN_OPTIONS=${verdalo_asan_options}:fast_unwind_on_malloc=1"
  "LSAN_OPTIONS=suppressions=${VERDALO_SANITIZER_SUPPRESSIONS}/lsan.supp:print_suppressions=0:exitcode=86"
  "UBSAN_OPTIONS=suppressions=${VERDALO_SANITIZER_SUPPRESSIONS}/ubsan.supp:print_stacktrace=1:halt_on_error=1:exitcode=86")
