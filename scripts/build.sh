#!/usr/bin/env bash
# Configures and builds into build/ (the default preset: gcc, RelWithDebInfo, Ninja, ccache when present). A first
# argument -jN runs N jobs at once (every processor by default); the other arguments go to the build step.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
if [[ ${1-} =~ ^-j([1-9][0-9]*)$ ]]; then
  jobs=${BASH_REMATCH[1]}
  shift
fi
cmake --preset default >/dev/null
cmake --build --preset default -j"$jobs" "$@"
