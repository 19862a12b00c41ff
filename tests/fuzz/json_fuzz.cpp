// libFuzzer target for the data file reader: no crash on any input, and what
// it accepts re-encodes to a stored form that parses back to the same object.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json_strings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  fw::json::Object obj;
  if (!fw::json::parseObjectOfStrings(text, obj)) {
    fw::json::Object unused;
    if (fw::json::isObjectOfStrings(text) || fw::json::parseToStored(text, unused)) std::abort();
    return 0;
  }
  if (!fw::json::isObjectOfStrings(text)) std::abort();
  const std::string stored = fw::json::encodeObject(obj);
  fw::json::Object again;
  if (!fw::json::parseObjectOfStrings(stored, again) || again != obj) std::abort();
  if (fw::json::encodeObject(again) != stored) std::abort();
  // The one-pass path from a body to the file's bytes agrees with the two-step one.
  fw::json::Object storedValues;
  if (!fw::json::parseToStored(text, storedValues) || fw::json::encodeStored(storedValues) != stored)
    std::abort();
  return 0;
}
