#!/usr/bin/env bash
# Configures and builds into build/ (Ninja, ccache when present). Extra arguments go to the build step.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs" "$@"
