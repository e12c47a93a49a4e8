#!/usr/bin/env bash
# Installs the Debian packages the project builds and runs with (only those missing).
set -euo pipefail
packages=(
  build-essential cmake ninja-build ccache pkg-config
  libssl-dev libcurl4-openssl-dev libsqlcipher-dev libminizip-dev zlib1g-dev nlohmann-json3-dev
  libcpp-httplib-dev libicu-dev libpng-dev libjpeg-dev libcairo2-dev libpango1.0-dev fonts-noto-cjk duktape-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # The structure check's reader of the screens' classes (scripts/check_screen_state.py).
  python3
  # The sanitizer and fuzz presets: clang with its sanitizer and libFuzzer runtimes, llvm-symbolizer for readable
  # sanitizer reports (gcc's ThreadSanitizer runtime comes with gcc).
  clang libclang-rt-14-dev llvm lld
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
