#!/usr/bin/env bash
# Fuzzes invoice text extraction, the ToUnicode reader and the invoice
# picture decoders with the QR reader, with libFuzzer under ASan/UBSan
# (clang). Seeds are the project's own invoice PDFs, rewritten by qpdf with
# uncompressed streams so mutations reach the content and the maps, and the
# QR fixtures' pictures. FUZZ_SECONDS sets each run, FUZZ_BUILD the build
# directory (default build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-20}
out=${FUZZ_BUILD:-build-fuzz}
cmake -S . -B "$out" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DFERROWICK_FUZZ=ON -DFERROWICK_TESTS=OFF >/dev/null
cmake --build "$out" -j"$(nproc)" --target invoice_text_fuzz cmap_fuzz image_fuzz
mkdir -p "$out/pdf_corpus" "$out/cmap_corpus" "$out/image_corpus"
for f in tests/fixtures/invoices/{cjk_ucs2,handmade_ucs2,scanned,enc_rc4_40}.pdf; do
  qpdf --qdf --object-streams=disable --decrypt "$f" "$out/pdf_corpus/$(basename "$f")" || true
done
printf '1 begincodespacerange <0000> <FFFF> endcodespacerange 1 beginbfchar <0001> <53D1> endbfchar 1 beginbfrange <0010> <0020> [<0041> <D83DDE00>] endbfrange\0\0\001\0\020\0\021' \
  > "$out/cmap_corpus/seed"
"$out/invoice_text_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -dict=tests/fuzz/pdf.dict -print_final_stats=1 "$out/pdf_corpus" 2>&1 | tail -n 12
"$out/cmap_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=10 -dict=tests/fuzz/pdf.dict \
  -print_final_stats=1 "$out/cmap_corpus" 2>&1 | tail -n 12
seeds=$(mktemp -d)
tests/fixtures/make_qr.py "$seeds" 2>/dev/null
# Small pictures only: each run decodes and scans its input whole.
for f in "$seeds"/*.png "$seeds"/digital_cmyk.jpg; do cp "$f" "$out/image_corpus/"; done
convert "$seeds/photo.jpg" -resize 160x160 "$out/image_corpus/photo_small.jpg"
convert "$seeds/photo.jpg" -resize 160x160 -interlace JPEG "$out/image_corpus/photo_progressive.jpg"
rm -rf "$seeds"
"$out/image_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$out/image_corpus" 2>&1 | tail -n 12
