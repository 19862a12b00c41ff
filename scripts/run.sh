#!/usr/bin/env bash
# Installs what is missing, builds the host and starts it (it opens the app window).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DFERROWICK_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)"
exec build/ferrowick
