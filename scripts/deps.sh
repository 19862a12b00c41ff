#!/usr/bin/env bash
# Installs what building (and, with --test, testing; with --windows, the
# Windows cross-build) needs on Debian or Ubuntu: apt-get as root, else
# through sudo; only what is missing. Names that differ between releases are
# written "first|second": the first one the package lists offer is taken.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { echo "usage: scripts/deps.sh [--test] [--windows]" >&2; exit 2; }
with_test=0
with_windows=0
for arg in "$@"; do
  case "$arg" in
    --test) with_test=1 ;;
    --windows) with_windows=1 ;;
    *) usage ;;
  esac
done

# esbuild bundles the page's modules at build time; the app needs no Node.
# ZXing decodes QR codes in invoice images; libjpeg reads their JPEGs.
build_pkgs=(g++ cmake make pkg-config libboost-dev libqpdf-dev libjpeg-dev libzxing-dev esbuild)
test_pkgs=(libgtest-dev clang "chromium|chromium-browser" qpdf poppler-utils unzip python3
           python3-reportlab python3-openpyxl python3-xlwt python3-xlsxwriter
           libreoffice-calc-nogui iproute2 util-linux
           qrencode imagemagick img2pdf)
# The Windows cross-build (qpdf and libjpeg-turbo come from Debian's source
# packages, hence dpkg-dev) and wine to run the result.
windows_pkgs=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev xz-utils "wine64|wine")

pkgs=("${build_pkgs[@]}")
if [ "$with_test" = 1 ]; then
  pkgs+=("${test_pkgs[@]}")
  # Node may come from elsewhere than Debian (its npm then ships inside nodejs).
  command -v node >/dev/null && command -v npm >/dev/null || pkgs+=(nodejs npm)
fi
[ "$with_windows" = 1 ] && pkgs+=("${windows_pkgs[@]}")

sudo=""
[ "$(id -u)" = 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
updated=0
apt_update() {
  [ "$updated" = 1 ] && return
  $sudo apt-get update -qq
  updated=1
}
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
offered() { apt-cache show --no-all-versions "$1" >/dev/null 2>&1; }

# Sets `resolved` to the package an entry names: the first of its alternatives
# the package lists offer (read again after an update when they offer none).
resolve() {
  local alts alt _
  IFS='|' read -r -a alts <<<"$1"
  resolved=$1
  [ "${#alts[@]}" = 1 ] && return
  for _ in 1 2; do
    for alt in "${alts[@]}"; do
      if offered "$alt"; then resolved=$alt; return; fi
    done
    apt_update
  done
  echo "deps.sh: none of $1 is offered by this system's package lists" >&2
  exit 1
}

install_missing() {
  local wanted missing=()
  for wanted in "$@"; do
    resolve "$wanted"
    installed "$resolved" || missing+=("$resolved")
  done
  [ "${#missing[@]}" -gt 0 ] || return 0
  apt_update
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

install_missing "${pkgs[@]}"

if [ "$with_test" = 1 ]; then
  # libFuzzer and the sanitizer runtimes of the clang just installed: in their
  # own package where the release has one, else the default clang's, else
  # inside libclang-common (Ubuntu 22.04).
  major=$(clang -dumpversion | cut -d. -f1)
  install_missing "libclang-rt-$major-dev|libclang-rt-dev|libclang-common-$major-dev"

  # The test tools only; the app itself needs no Node.
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund --loglevel=error
  fi
fi
