#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds ヴェルダロ and runs the whole test suite.
#   scripts/test.sh [CTEST-ARGS...]             the normal build, in build/
#   scripts/test.sh --sanitize [CTEST-ARGS...]  the same suite built with AddressSanitizer
#       and UndefinedBehaviorSanitizer, in build-sanitize/; any report fails its test. The
#       tree also holds the libFuzzer targets that scripts/fuzz.sh runs.
#   scripts/test.sh --tsan [CTEST-ARGS...]      the tests of platform, imaging, board,
#       pages and printing built with ThreadSanitizer (clang), in build-tsan/; any report fails its test
# After the build's option, --build-only builds without testing, and --test-only tests
# what an earlier --build-only built (CI builds one tree while it tests another).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/buildtrees.sh
tree=normal
if [[ ${1-} == --sanitize ]]; then
  shift
  tree=sanitize
elif [[ ${1-} == --tsan ]]; then
  shift
  tree=tsan
fi
step=all
if [[ ${1-} == --build-only ]]; then
  shift
  step=build
elif [[ ${1-} == --test-only ]]; then
  shift
  step=test
fi
verdalo_tree "$tree"
if [[ $step != test ]]; then
  bash scripts/setup.sh
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}"
  cmake --build "$build" "${targets[@]}"
fi
if [[ $step != build ]]; then
  ctest --test-dir "$build" --output-on-failure --no-tests=error -j2 "$@"
fi
