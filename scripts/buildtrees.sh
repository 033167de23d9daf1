# The build trees of scripts/test.sh and scripts/fuzz.sh, for them to source:
# verdalo_tree normal|sanitize|tsan sets build (the folder), options (cmake's
# configuration) and targets (what the tests need built).
verdalo_tree() {
  options=()
  targets=()
  case $1 in
    normal)
      build=build
      ;;
    sanitize)
      build=build-sanitize
      # clang builds it in a third of the time gcc takes. The libraries carry libFuzzer's
      # coverage too, so the fuzz targets link against the same build of them.
      options=(-DVERDALO_SANITIZE=ON -DVERDALO_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14)
      # Only what the tests and the fuzz targets need (not the benchmarks).
      targets=(--target tests fuzzers)
      ;;
    tsan)
      build=build-tsan
      options=(-DVERDALO_TSAN=ON -DCMAKE_CXX_COMPILER=clang++-14)
      # Only what those tests need.
      targets=(--target tests)
      ;;
    *)
      echo "unknown build tree: $1" >&2
      return 1
      ;;
  esac
}
