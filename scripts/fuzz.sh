#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer in the sanitizer tree of
# scripts/test.sh --sanitize (build-sanitize/, whose libraries carry libFuzzer's coverage)
# and runs each one for SECONDS (default 60), as many side by side as there are
# processors, starting from the files of tests/data. Fails when any target crashes, leaks,
# takes more than 2 s on one input or allocates more than 2 GB; the input that did it is
# kept in build-sanitize/artifacts/TARGET/.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
source scripts/buildtrees.sh
verdalo_tree sanitize
data=tests/data
sanitizers=$PWD/tests/sanitizers

bash scripts/setup.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}"
cmake --build "$build" --target fuzzers

# Seed folders of each target: the first folder of a run is its own corpus, which
# grows between runs; the others are only read.
declare -A seeds=(
  [fuzz_boardpage]="$data/fuzz/boardpage"
  [fuzz_cp932]="$data/fuzz/cp932 $data/fuzz/boardpage $data/fuzz/memo"
  [fuzz_wmf]="$data/fuzz/wmf $data/fuzz/picture"
  [fuzz_picture]="$data/bmpsuite $data/board $data/phone $data/fuzz/wmf $data/fuzz/picture"
  [fuzz_memo]="$data/fuzz/memo"
)

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$sanitizers/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=suppressions=$sanitizers/ubsan.supp:print_stacktrace=1:halt_on_error=1

# Runs one target; its output goes to BUILD/TARGET.log.
fuzz() {
  local target=$1
  local corpus=$build/corpus/$target
  local artifacts=$build/artifacts/$target
  mkdir -p "$corpus" "$artifacts"
  # shellcheck disable=SC2086 # the seed folders are words
  "$build/fuzz/$target" "$corpus" ${seeds[$target]} -max_total_time="$seconds" -timeout=2 \
    -rss_limit_mb=2048 -malloc_limit_mb=2048 -artifact_prefix="$artifacts/" -print_final_stats=1 \
    >"$build/$target.log" 2>&1
}

# As many targets side by side as there are processors to run them (each is one
# process on one processor, for its full time); the reports follow in a fixed order.
targets=(fuzz_boardpage fuzz_cp932 fuzz_wmf fuzz_picture fuzz_memo)
parallel=$(nproc)
declare -A pids=()
for target in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= parallel)); do
    wait -n || true
  done
  echo "== $target: $seconds s"
  fuzz "$target" &
  pids[$target]=$!
done

failed=()
for target in "${targets[@]}"; do
  artifacts=$build/artifacts/$target
  if ! wait "${pids[$target]}"; then
    failed+=("$target")
    tail -n 60 "$build/$target.log"
    echo "== $target FAILED; reproducer: $artifacts/$(ls -t "$artifacts" | head -n 1)"
  else
    echo "== $target"
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)' "$build/$target.log" || true
  fi
done

if ((${#failed[@]} > 0)); then
  echo "fuzzing found faults in: ${failed[*]}"
  exit 1
fi
echo "fuzzing found nothing in ${seconds} s per target"
