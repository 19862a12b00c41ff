#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
# C++ unit tests, host-over-HTTP, page unit tests (jsdom), end-to-end
# (headless chromium), then the C++ and HTTP tests again on a sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --test
jobs=$(nproc)

step() { printf '\n=== %s\n' "$*"; }

# The samples written by others (tests/support/fixtures.js finds them the same way).
fixtures=${FERROWICK_FIXTURES:-$PWD/../shared/fixtures}
if [ ! -d "$fixtures" ]; then
  if [ "${CI:-}" = true ]; then
    echo "fixtures folder missing: $fixtures (set FERROWICK_FIXTURES); CI=true needs it: the tests that read it fail"
  else
    echo "fixtures folder missing: $fixtures (set FERROWICK_FIXTURES); the tests that read it are skipped"
  fi
fi

step "build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"

step "C++ unit tests"
ctest --test-dir build --output-on-failure -j"$jobs"

step "page unit tests"
# A page left open keeps its timers (a served page retries its pushes); each
# test file ends when its tests have, whatever the pages it opened still hold.
node --test --test-force-exit tests/page/

step "host over HTTP"
FERROWICK_BIN="$PWD/build/ferrowick" scripts/netns.sh node --test --test-concurrency=1 tests/http/

step "end-to-end"
FERROWICK_BIN="$PWD/build/ferrowick" scripts/netns.sh node --test --test-concurrency=1 tests/e2e/

step "sanitizer build"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DFERROWICK_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan --output-on-failure -j"$jobs"
FERROWICK_BIN="$PWD/build-asan/ferrowick" scripts/netns.sh node --test --test-concurrency=1 tests/http/

step "fuzzing the data file reader"
FUZZ_SECONDS=${FUZZ_SECONDS:-20} scripts/fuzz.sh

step "fuzzing invoice text extraction"
FUZZ_SECONDS=${FUZZ_SECONDS:-20} scripts/fuzz_invoice.sh

step "Windows build under wine"
FERROWICK_LINUX_BIN="$PWD/build/ferrowick" scripts/test-wine.sh

step "all tests passed"
