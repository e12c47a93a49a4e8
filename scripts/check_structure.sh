#!/usr/bin/env bash
# Holds the lines of the structure that a grep can see (run by CTest as the test "structure_rules"):
#   - the shared state keeps values only: no std::function slot in app/Classes/Common/SharedState.h;
#   - features meet through the services of app_common: no feature folder includes another feature's header, and
#     no feature header declares a setter that installs a callback (`void setX(std::function<...>)`) at namespace
#     scope;
#   - the pulls of a list end in the kit only: no `endRefreshing` outside app/Classes (a screen hands its list to
#     PagedListScreen or PagedGridScreen, or its pull's mark to the call that refreshes, app/Classes/Tools/ListScreen.h).
#   - every server method replies with a typed struct: no `using Reply = ` naming pf::Dict, pf::Value or pf::Array,
#     alone or inside a vector or an optional, in app/ (the method's one parser reads the reply into its fields);
#   - a screen's state is its own: no public data member in a screen class of app/ (scripts/check_screen_state.py;
#     tests read what a person sees through the screen fixture, and an opener hands a screen its `Input`).
# The shell (app/shell) registers and starts the features and may include them. Prints each breach; fails on any.
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root"
failed=0
breach() {
  echo "$1"
  failed=1
}

if grep -n 'std::function' app/Classes/Common/SharedState.h; then
  breach "SharedState.h holds a function slot: declare the service in app_common and put it into the environment"
fi

features=()
for dir in app/*/; do
  name=$(basename "$dir")
  case "$name" in Classes | shell | resources) continue ;; esac
  features+=("$name")
done

for feature in "${features[@]}"; do
  for other in "${features[@]}"; do
    [[ "$other" == "$feature" ]] && continue
    while IFS= read -r line; do
      breach "$line: a feature includes another feature (use its service in app_common, or its route)"
    done < <(grep -rnE "#include \"app/$other/" "app/$feature" --include='*.h' --include='*.cpp' || true)
  done
  while IFS= read -r line; do
    breach "$line: a setter hook between features (put the service into the environment instead)"
  done < <(grep -rnE '^void set[A-Z][A-Za-z0-9]*\(std::function' "app/$feature" --include='*.h' || true)
done

while IFS= read -r line; do
  breach "$line: a pull ended by hand (let the kit end it: a paged list, or pullDown's mark)"
done < <(grep -rn 'endRefreshing' app --include='*.h' --include='*.cpp' | grep -v '^app/Classes/' || true)

while IFS= read -r line; do
  breach "$line: a loose reply (give the method a reply struct read by its one parser)"
done < <(grep -rnE 'using Reply = .*\b(pf::)?(Dict|Value|Array)\b' app --include='*.h' --include='*.cpp' || true)

while IFS= read -r line; do
  breach "$line: a screen's public data member (make it private; tests read the screen through the fixture)"
done < <(python3 scripts/check_screen_state.py . || true)

exit "$failed"
