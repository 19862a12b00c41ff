#!/usr/bin/env bash
# Builds ferrowick.exe and runs it under wine64, headless, in a fresh wine
# prefix made for this run: the host-over-HTTP tests that hold on every
# system, then the Windows-only ones in tests/wine/. Needs a Linux build for
# the byte-for-byte comparisons (FERROWICK_LINUX_BIN, default build/ferrowick).
# Given a command (scripts/test-wine.sh node --test tests/wine/host.test.js),
# runs only that in the same setting.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
# Wine creates a program's sockets in its wineserver, which lives in the
# network namespace it was started in: so the prefix, its server and every
# test share one private namespace, entered once the network is no longer
# needed for building.
if [ -z "${FERROWICK_WINE_INSIDE:-}" ]; then
  scripts/build-windows.sh
  scripts/deps.sh --test --windows >/dev/null
  FERROWICK_WINE_INSIDE=1 exec scripts/netns.sh "$0" "$@"
fi

triple=x86_64-w64-mingw32
out=${FERROWICK_WIN_BUILD:-$root/build-win}
linux_bin=${FERROWICK_LINUX_BIN:-$root/build/ferrowick}
if [ ! -x "$linux_bin" ]; then
  echo "no Linux build at $linux_bin (set FERROWICK_LINUX_BIN)" >&2
  exit 1
fi
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

prefix=$(mktemp -d "${TMPDIR:-/tmp}/ferrowick-wine.XXXXXX")
export WINEPREFIX=$prefix WINEDEBUG=-all
# Wine reads the environment (paths with Chinese characters) in the locale's
# encoding.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
cleanup() {
  WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT

printf '\n=== fresh wine prefix %s\n' "$prefix"
t0=$SECONDS
"$wine" wineboot -i >/dev/null 2>&1 || true
echo "prefix made in $((SECONDS - t0)) s"

# The stand-in logs how it was started; it also replaces the prefix's own
# rundll32, which would hand the URL to a real browser of this machine.
$triple-g++-posix -municode -static -O2 -o "$prefix/stand_in.exe" tests/wine/stand_in.cpp
cp "$prefix/stand_in.exe" "$prefix/drive_c/windows/system32/rundll32.exe"

# The executable as tests/support/host.js starts a host: an absolute
# FERROWICK_DATA is a path of this machine, seen through wine's drive Z:.
{
  echo '#!/bin/bash'
  printf 'prefix=%q wine=%q exe=%q\n' "$prefix" "$wine" "$out/ferrowick.exe"
  cat <<'SH'
export WINEPREFIX="$prefix" WINEDEBUG=-all LANG=C.UTF-8 LC_ALL=C.UTF-8
# The stand-in, not wine's built-in rundll32 that would call xdg-open.
export WINEDLLOVERRIDES="rundll32.exe=n"
export STAND_IN_LOG="${STAND_IN_LOG:-C:\\stand-in.log}"
case "${FERROWICK_DATA:-}" in
  /*) FERROWICK_DATA="Z:${FERROWICK_DATA//\//\\}"; export FERROWICK_DATA ;;
esac
# Wine hands its standard error on to every program it starts, and a
# stand-in whose starter was killed mid-start never ends: were that the
# test's pipe, the test could not finish.
exec "$wine" "$exe" 2>>"$WINEPREFIX/stderr.log"
SH
} > "$out/ferrowick-wine"
chmod +x "$out/ferrowick-wine"

export FERROWICK_BIN=$out/ferrowick-wine FERROWICK_WIN_EXE=$out/ferrowick.exe \
  FERROWICK_LINUX_BIN=$linux_bin FERROWICK_WIN_STAND_IN=$prefix/stand_in.exe
# Whether this executable reads QR codes (it does not when zxing-cpp could not be built).
FERROWICK_WIN_QR=$(sed -n 's/^FERROWICK_QR:BOOL=//p' "$out/CMakeCache.txt")
export FERROWICK_WIN_QR

# Given a command, only that runs here (one test file, a benchmark).
if [ "$#" -gt 0 ]; then
  "$@"
  exit
fi

printf '\n=== host over HTTP, under wine\n'
node --test --test-concurrency=1 \
  --test-name-pattern='^(routes, page, redirects and refusals|exit: |a restart right after quitting)' \
  tests/http/frame.test.js
node --test --test-concurrency=1 \
  tests/http/data.test.js tests/http/data_reliability.test.js tests/http/invoice.test.js

printf '\n=== Windows only, under wine\n'
node --test --test-concurrency=1 tests/wine/
