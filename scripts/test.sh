#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds ヴェルダロ and runs the whole test suite.
#   scripts/test.sh [CTEST-ARGS...]             the normal build, in build/
#   scripts/test.sh --sanitize [CTEST-ARGS...]  the same suite built with AddressSanitizer
#       and UndefinedBehaviorSanitizer, in build-sanitize/; any report fails its test
#   scripts/test.sh --tsan [CTEST-ARGS...]      the tests of platform, imaging, board, pages
#       and printing built with ThreadSanitizer (clang), in build-tsan/; any report fails its test
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
options=()
targets=()
if [[ ${1-} == --sanitize ]]; then
  shift
  build=build-sanitize
  # clang builds it in a third of the time gcc takes.
  options=(-DVERDALO_SANITIZE=ON -DCMAKE_CXX_COMPILER=clang++-14)
  # Only what the tests need (not the benchmarks).
  targets=(--target tests)
elif [[ ${1-} == --tsan ]]; then
  shift
  build=build-tsan
  options=(-DVERDALO_TSAN=ON -DCMAKE_CXX_COMPILER=clang++-14)
  # Only what those tests need.
  targets=(--target tests)
fi
bash scripts/setup.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}"
cmake --build "$build" "${targets[@]}"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j2 "$@"
