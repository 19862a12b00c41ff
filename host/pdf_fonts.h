// Turns the bytes of shown PDF strings into UTF-8 through the font that shows
// them: ToUnicode maps, the Chinese CMaps named by encoding, the standard
// single-byte tables and Differences. What cannot be decoded becomes U+FFFD,
// so the result is always valid UTF-8.
#pragma once

#include "pdf_decode.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "utf8.h"

namespace fw::pdf {

using fw::appendUtf8;
// Big-endian UTF-16; an odd last byte is dropped, lone surrogates are U+FFFD.
void appendUtf16Be(std::string& out, std::string_view bytes);
// Bytes taken as UTF-8, each ill-formed part replaced by U+FFFD.
void appendCheckedUtf8(std::string& out, std::string_view bytes);

// The text a glyph name stands for (standard Latin names, uniXXXX, uXXXX[XX],
// suffixes after "." dropped, "_" ligatures); empty when unknown.
std::string glyphNameToUtf8(std::string_view name);

// One UTF-8 text per byte value; undefined codes hold U+FFFD.
using CodeTable = std::array<std::string, 256>;
const CodeTable& pdfDocTable();
const CodeTable& winAnsiTable();
const CodeTable& macRomanTable();
const CodeTable& standardTable();

// A ToUnicode CMap: codespace ranges split the bytes into codes of one to
// four bytes, bfchar and bfrange entries give each code its text.
class ToUnicodeMap {
 public:
  // Reads what it can of the CMap's source; garbage yields an empty map.
  static ToUnicodeMap parse(std::string_view source);

  // `defaultCodeLength` splits the bytes when the CMap names no codespace.
  void decode(std::string_view bytes, unsigned defaultCodeLength, std::string& out) const;

 private:
  struct Codespace {
    unsigned len;
    std::array<std::uint8_t, 4> lo, hi;
  };
  struct Range {
    unsigned len;
    std::uint32_t lo, hi;
    std::u16string base;             // string form: last unit counts up
    std::vector<std::string> texts;  // array form: one text per code
  };

  unsigned codeLengthAt(std::string_view bytes, std::size_t pos) const;
  bool lookup(unsigned len, std::uint32_t code, std::string& out) const;

  std::vector<Codespace> codespaces_;
  std::unordered_map<std::uint64_t, std::string> chars_;
  std::vector<Range> ranges_;  // sorted by (len, lo)
};

// Decodes strings shown with one font. A default-constructed decoder reads
// bytes as UTF-8 (no font selected, or a font the page does not define).
class FontDecoder {
 public:
  FontDecoder() = default;

  // Builds the decoder for a font dictionary. False when the font's
  // ToUnicode stream cannot be decoded within the budget.
  static bool forFont(QPDFObjectHandle font, ByteBudget& budget, FontDecoder& out);

  void decode(std::string_view bytes, std::string& out) const;

 private:
  enum class Kind { Utf8, Table, CMap, Gbk, Utf16Be };
  Kind kind_ = Kind::Utf8;
  unsigned defaultCodeLength_ = 1;
  std::shared_ptr<const CodeTable> table_;
  std::shared_ptr<const ToUnicodeMap> cmap_;
};

}  // namespace fw::pdf
