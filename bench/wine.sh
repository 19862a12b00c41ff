#!/usr/bin/env bash
# Figures for the Windows executable under wine beside the Linux build
# (FERROWICK_LINUX_BIN, default build/ferrowick); see bench/wine.js.
set -euo pipefail
cd "$(dirname "$0")/.."
exec scripts/test-wine.sh node bench/wine.js
