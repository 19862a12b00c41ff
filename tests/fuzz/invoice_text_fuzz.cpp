// libFuzzer target for invoice text extraction: no crash, hang or sanitizer
// report on any bytes; a success yields valid UTF-8, a failure no text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "invoice_text.h"
#include "pdf_fonts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view pdf(reinterpret_cast<const char*>(data), size);
  std::string text;
  // A small cap keeps inflating inputs fast; the cap path is fuzzed too.
  fw::PdfTextResult r = fw::extractPdfText(pdf, text, 4 << 20);
  if (r != fw::PdfTextResult::Ok) {
    if (!text.empty()) std::abort();
    return 0;
  }
  std::string checked;
  fw::pdf::appendCheckedUtf8(checked, text);
  if (checked != text) std::abort();
  return 0;
}
