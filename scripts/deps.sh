#!/usr/bin/env bash
# Installs what building (and, with --test, testing) needs on Debian/Ubuntu.
# apt-get as root, else through sudo; only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

build_pkgs=(g++ cmake make pkg-config libboost-dev libqpdf-dev)
test_pkgs=(libgtest-dev clang libclang-rt-14-dev chromium qpdf poppler-utils python3 python3-reportlab python3-openpyxl iproute2 util-linux)
# The Windows cross-build (qpdf and libjpeg-turbo come from Debian's source
# packages, hence dpkg-dev) and wine to run the result.
windows_pkgs=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev xz-utils wine64)

pkgs=("${build_pkgs[@]}")
if [ "${1:-}" = "--test" ]; then
  pkgs+=("${test_pkgs[@]}")
  # Node may come from elsewhere than Debian (its npm then ships inside nodejs).
  command -v node >/dev/null && command -v npm >/dev/null || pkgs+=(nodejs npm)
fi

for arg in "$@"; do
  if [ "$arg" = "--windows" ]; then pkgs+=("${windows_pkgs[@]}"); fi
done

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ "${1:-}" = "--test" ]; then
  # The test tools only; the app itself needs no Node.
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund --loglevel=error
  fi
fi
