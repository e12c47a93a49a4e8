#!/usr/bin/env bash
# Fresh machine to a running application: installs what is missing, builds, starts the loopback sandbox and
# the device simulator against it. -jN builds with N jobs at once (every processor by default); the other
# arguments are passed to the simulator (e.g. --scenario FILE, --verbose, --data DIR).
#
# The build shows its progress only: ninja's status line (in place on a terminal); the compiler's output goes to
# build/build.log, which is printed when the build fails.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=()
simulator=()
for arg in "$@"; do
  if [[ $arg =~ ^-j[1-9][0-9]*$ ]]; then jobs=("$arg"); else simulator+=("$arg"); fi
done

scripts/deps.sh

log=build/build.log
mkdir -p build
: >"$log"

# Reads the build's output: status lines ("[3/120] Building CXX object ...") are shown, the rest is logged.
progress() {
  local line width
  width=$(tput cols 2>/dev/null || echo 100)
  while IFS= read -r line; do
    if [[ $line =~ ^\[[0-9]+/[0-9]+\]\  ]]; then
      if [ -t 1 ]; then printf '\r\033[K%s' "${line:0:width-1}"; fi
    else
      printf '%s\n' "$line" >>"$log"
    fi
  done
  if [ -t 1 ]; then printf '\r\033[K'; fi
}

echo "building (compiler output in $log)"
if ! scripts/build.sh "${jobs[@]}" --target townpass townpass-sandbox 2>&1 | progress; then
  echo "the build failed:" >&2
  cat "$log" >&2
  exit 1
fi
exec build/sim/townpass --with-sandbox build/sandbox/townpass-sandbox "${simulator[@]}"
