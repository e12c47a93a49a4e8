#!/usr/bin/env bash
# Fresh machine to a running application: installs what is missing, builds, starts the loopback sandbox and
# the device simulator against it. Arguments are passed to the simulator (e.g. --scenario FILE).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh --target townpass townpass-sandbox
exec build/sim/townpass --with-sandbox build/sandbox/townpass-sandbox "$@"
