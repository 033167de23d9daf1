#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds ヴェルダロ and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
exec ./build/app/verdalo "$@"
