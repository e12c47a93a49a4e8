#!/usr/bin/env bash
# Fresh machine to green: installs what is missing, then
#   1. the asan preset: builds everything with clang, AddressSanitizer and UndefinedBehaviorSanitizer into
#      build-asan/ and runs every test, the fuzz targets' seed replays among them;
#   2. the tsan preset: builds only the threaded platform tests (foundation, net, db) with ThreadSanitizer into
#      build-tsan/ and runs them.
# A sanitizer report fails its test, and so the run (see CMakePresets.json for the sanitizer options and
# tests/sanitizers/ for the library noise they ignore).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)
# Each test executable's cases run in processes of about this many cases (a process per case costs half a second
# of start and exit under the sanitizers); `-DTOWNPASS_TEST_SHARD_SIZE=0` makes a build-*/ folder list each case.
shard=12
for preset in asan tsan; do
  echo "== $preset"
  cmake --preset "$preset" -DTOWNPASS_TEST_SHARD_SIZE="$shard" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  ctest --preset "$preset" -j"$jobs"
done
