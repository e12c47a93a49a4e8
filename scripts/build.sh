#!/usr/bin/env bash
# Configures and builds into build/ (the default preset: gcc, RelWithDebInfo, Ninja, ccache when present). Extra
# arguments go to the build step.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
cmake --preset default >/dev/null
cmake --build --preset default -j"$jobs" "$@"
