// libFuzzer target for ToUnicode character maps: the input is a CMap source,
// a zero byte, then shown bytes. Decoding never crashes and gives valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pdf_fonts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto cut = in.find('\0');
  std::string_view source = in.substr(0, cut);
  std::string_view shown = cut == std::string_view::npos ? in : in.substr(cut + 1);
  fw::pdf::ToUnicodeMap map = fw::pdf::ToUnicodeMap::parse(source);
  for (unsigned len : {1u, 2u}) {
    std::string text;
    map.decode(shown, len, text);
    std::string checked;
    fw::pdf::appendCheckedUtf8(checked, text);
    if (checked != text) std::abort();
    if (text.empty() != shown.empty()) std::abort();
  }
  return 0;
}
