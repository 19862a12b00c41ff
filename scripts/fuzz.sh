#!/usr/bin/env bash
# Fuzzes the data file reader with libFuzzer under ASan/UBSan (clang), then
# checks the corpus it grew against Python's json. FUZZ_SECONDS sets the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-20}
out=build-fuzz
cmake -S . -B "$out" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DFERROWICK_FUZZ=ON -DFERROWICK_TESTS=OFF >/dev/null
cmake --build "$out" -j"$(nproc)" --target json_fuzz json_check
mkdir -p "$out/corpus"
cp tests/fuzz/seeds/* "$out/corpus/"
"$out/json_fuzz" -max_total_time="$seconds" -max_len=256 -dict=tests/fuzz/json.dict \
  -print_final_stats=1 "$out/corpus" 2>&1 | tail -n 12
python3 tests/fuzz/compare_with_python.py "$out/json_check" "$out/corpus"
