#!/usr/bin/env bash
# Writes sim/townpass-app.order: the functions townpass-app runs from its start to the served home page
# (bench/startup.scenario), which the default build's linker lays out together at the front of the program's code
# (docs/builds.md). Run it after a change to what the start runs; a function it does not name still links, only
# further away. It builds the default build, then runs that start once under callgrind (valgrind is installed when
# missing), the sandbox beside it running natively.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
if ! command -v valgrind >/dev/null; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends valgrind
fi
scripts/build.sh --target townpass-app townpass-sandbox

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/start.out" \
  build/sim/townpass-app --scenario bench/startup.scenario --with-sandbox build/sandbox/townpass-sandbox \
  >"$work/run.log" 2>&1 || { cat "$work/run.log"; exit 1; }

# The program's functions that ran, by name (none that callgrind knows by address only, nor its own entries),
# sorted so that the file changes only where the start does.
python3 - "$work/start.out" >sim/townpass-app.order <<'PY'
import re, sys

objects, functions, ran = {}, {}, set()
current = None
print("# The functions townpass-app runs from its start to the served home page, for the linker to lay out first.")
print("# Written by scripts/start_order.sh; run it again after a change to what the start runs.")
for line in open(sys.argv[1]):
    m = re.match(r"(c?ob|c?fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
    if not m:
        continue
    kind, number, name = m.groups()
    table = objects if kind.endswith("ob") else functions
    if name:
        table[number] = name
    if kind == "ob":
        current = objects.get(number, "")
    elif kind == "fn" and current.endswith("/townpass-app"):
        symbol = functions[number]
        if not symbol.startswith("0x") and " " not in symbol:
            ran.add(symbol)
print("\n".join(sorted(ran)))
PY
echo "sim/townpass-app.order: $(grep -vc '^#' sim/townpass-app.order) functions"
