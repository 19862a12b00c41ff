#!/usr/bin/env bash
# Fuzzes invoice text extraction and the ToUnicode reader with libFuzzer under
# ASan/UBSan (clang). Seeds are the project's own invoice PDFs, rewritten by
# qpdf with uncompressed streams so mutations reach the content and the maps.
# FUZZ_SECONDS sets each run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-20}
out=build-fuzz-invoice
mkdir -p "$out/pdf_corpus" "$out/cmap_corpus"
for f in tests/fixtures/invoices/{cjk_ucs2,handmade_ucs2,scanned,enc_rc4_40}.pdf; do
  qpdf --qdf --object-streams=disable --decrypt "$f" "$out/pdf_corpus/$(basename "$f")" || true
done
printf '1 begincodespacerange <0000> <FFFF> endcodespacerange 1 beginbfchar <0001> <53D1> endbfchar 1 beginbfrange <0010> <0020> [<0041> <D83DDE00>] endbfrange\0\0\001\0\020\0\021' \
  > "$out/cmap_corpus/seed"
# clang 14 cannot read qpdf's headers as C++20 (a vector of an incomplete
# type), so the files that include them are built as C++17.
common=(-O1 -g -Ihost -DPOINTERHOLDER_TRANSITION=4 $(pkg-config --cflags libqpdf)
        -fsanitize=address,undefined -fno-sanitize-recover=undefined)
compile() { clang++ "${common[@]}" "$@"; }
compile -std=c++17 -fsanitize=fuzzer-no-link -c host/invoice_text.cpp -o "$out/invoice_text.o"
compile -std=c++17 -fsanitize=fuzzer-no-link -c host/pdf_fonts.cpp -o "$out/pdf_fonts.o"
compile -std=c++17 -fsanitize=fuzzer-no-link -c host/pdf_decode.cpp -o "$out/pdf_decode.o"
compile -std=c++20 -c host/platform_posix.cpp -o "$out/platform_posix.o"
compile -std=c++20 -c host/json_strings.cpp -o "$out/json_strings.o"
compile -std=c++20 -c host/http.cpp -o "$out/http.o"
compile -std=c++17 -fsanitize=fuzzer -o "$out/invoice_text_fuzz" tests/fuzz/invoice_text_fuzz.cpp \
  "$out"/{invoice_text,pdf_fonts,pdf_decode,platform_posix,json_strings,http}.o $(pkg-config --libs libqpdf) -lpthread
compile -std=c++17 -fsanitize=fuzzer -o "$out/cmap_fuzz" tests/fuzz/cmap_fuzz.cpp \
  "$out"/{pdf_fonts,pdf_decode,platform_posix}.o $(pkg-config --libs libqpdf)
"$out/invoice_text_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -dict=tests/fuzz/pdf.dict -print_final_stats=1 "$out/pdf_corpus" 2>&1 | tail -n 12
"$out/cmap_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=10 -dict=tests/fuzz/pdf.dict \
  -print_final_stats=1 "$out/cmap_corpus" 2>&1 | tail -n 12
