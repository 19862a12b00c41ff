#include "pdf_fonts.h"

#include <gtest/gtest.h>

#include "platform.h"

namespace {

using namespace fw::pdf;
using namespace std::string_literals;

const std::string kFFFD = "\xEF\xBF\xBD";

std::string checkedUtf8(std::string_view bytes) {
  std::string out;
  appendCheckedUtf8(out, bytes);
  return out;
}

std::string utf16(std::string_view bytes) {
  std::string out;
  appendUtf16Be(out, bytes);
  return out;
}

TEST(InvoicePdfFontsUtf, CheckedUtf8ReplacesEachIllFormedPart) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain 发票 😀", "plain 发票 😀"},
      {"a\x80z", "a" + kFFFD + "z"},
      {"\xC0\xAF", kFFFD + kFFFD},                  // overlong slash
      {"\xED\xA0\x80", kFFFD + kFFFD + kFFFD},      // surrogate D800
      {"\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},  // past U+10FFFF
      {"\xE5\x8F", kFFFD},                          // cut at the end: one replacement
      {"\xE5\x8Fx", kFFFD + "x"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(checkedUtf8(c.in), c.out) << c.in;
}

TEST(InvoicePdfFontsUtf, Utf16BigEndian) {
  EXPECT_EQ(utf16("\x53\xD1\x79\x68"s), "发票");
  EXPECT_EQ(utf16("\x53\xD1\x79"s), "发");  // odd last byte dropped
  EXPECT_EQ(utf16("\xD8\x3D\xDE\x00"s), "😀");
  EXPECT_EQ(utf16("\xD8\x3D\x00\x41"s), kFFFD + "A");  // high surrogate alone
  EXPECT_EQ(utf16("\xDE\x00\x00\x42"s), kFFFD + "B");  // low surrogate alone
  EXPECT_EQ(utf16(""), "");
}

TEST(InvoicePdfFontsGlyphs, NamesToText) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"A", "A"},           {"Euro", "€"},       {"quoteright", "’"},
      {"eacute", "é"},      {"zero", "0"},       {"uni4E2D", "中"},
      {"uni53D17968", "发票"}, {"u1F600", "😀"},  {"u00E9", "é"},
      {"f_i", "fi"},        {"a.sc", "a"},       {"yen.alt1", "¥"},
      {"uniD800", ""},      {"uni4E2", ""},      {"g123", ""},
      {"", ""},             {"cid00042", ""},    {"u110000", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(glyphNameToUtf8(c.name), c.text) << c.name;
}

TEST(InvoicePdfFontsTables, StandardSingleByteEncodings) {
  EXPECT_EQ(winAnsiTable()[0x80], "€");
  EXPECT_EQ(winAnsiTable()[0x98], "˜");  // small tilde, not a combining mark
  EXPECT_EQ(winAnsiTable()[0x81], kFFFD);
  EXPECT_EQ(winAnsiTable()[0xE9], "é");
  EXPECT_EQ(macRomanTable()[0x8E], "é");
  EXPECT_EQ(macRomanTable()[0xA5], "•");
  EXPECT_EQ(pdfDocTable()[0x80], "•");
  EXPECT_EQ(pdfDocTable()[0xA0], "€");
  EXPECT_EQ(pdfDocTable()[0x41], "A");
  EXPECT_EQ(standardTable()[0x27], "’");
  EXPECT_EQ(standardTable()[0xE1], "Æ");
  for (const CodeTable* t : {&winAnsiTable(), &macRomanTable(), &pdfDocTable(), &standardTable()})
    for (const std::string& s : *t) EXPECT_EQ(checkedUtf8(s), s);
}

std::string viaCMap(std::string_view cmap, std::string_view bytes, unsigned defaultLen = 2) {
  std::string out;
  ToUnicodeMap::parse(cmap).decode(bytes, defaultLen, out);
  return out;
}

constexpr const char* kTwoByteCMap = R"(
/CIDInit /ProcSet findresource begin
12 dict begin begincmap
/CMapName /Adobe-Identity-UCS def
1 begincodespacerange <0000> <FFFF> endcodespacerange
2 beginbfchar
<0001> <53D1>
<0002> <D83DDE00>   % a surrogate pair
endbfchar
3 beginbfrange
<0010> <0019> <0030>
<0020> <0022> [<7968> <53F7> /Euro]
<00FE> <0101> <00FE>
endbfrange
endcmap CMapName currentdict /CMap defineresource pop end end
)";

TEST(InvoicePdfFontsCMap, TwoByteCodesThroughCharsAndBothRangeForms) {
  struct Case {
    std::string bytes, text;
  } cases[] = {
      {std::string("\x00\x01\x00\x02", 4), "发😀"},
      {std::string("\x00\x10\x00\x19", 4), "09"},                // string range counts up
      {std::string("\x00\x20\x00\x21\x00\x22", 6), "票号€"},      // array form, glyph name
      {std::string("\x00\xFF\x01\x00", 4), "ÿĀ"},                 // carries past the low byte
      {std::string("\x00\x05", 2), kFFFD},                        // no mapping
      {std::string("\x00\x01\x41", 3), "发" + kFFFD},             // odd byte left over
  };
  for (const Case& c : cases) EXPECT_EQ(viaCMap(kTwoByteCMap, c.bytes), c.text);
}

TEST(InvoicePdfFontsCMap, MixedCodespaceSplitsOneAndTwoByteCodes) {
  const char* cmap = R"(
2 begincodespacerange <00> <80> <8140> <FEFE> endcodespacerange
3 beginbfchar <41> <0041> <B7A2> <53D1> <C6B1> <7968> endbfchar)";
  EXPECT_EQ(viaCMap(cmap, "A\xB7\xA2\xC6\xB1"), "A发票");
  EXPECT_EQ(viaCMap(cmap, "\xFF" "A"), kFFFD + "A");  // 0xFF starts no code
  EXPECT_EQ(viaCMap(cmap, "\xB7"), kFFFD);            // lead byte at the end
}

TEST(InvoicePdfFontsCMap, WithoutCodespaceUsesTheDefaultLength) {
  const char* cmap = "1 beginbfchar <41> <0042> endbfchar";
  EXPECT_EQ(viaCMap(cmap, "AA", 1), "BB");
  EXPECT_EQ(viaCMap(cmap, "AAA", 2), kFFFD + kFFFD);
}

TEST(InvoicePdfFontsCMap, GarbageGivesReplacementsNotACrash) {
  const char* garbage[] = {
      "", "beginbfchar", "beginbfrange <00", "1 beginbfrange <0000> <FFFF> [ endbfrange",
      "begincodespacerange <00> endcodespacerange beginbfchar <00> endbfchar",
      "beginbfrange <FFFF> <0000> <0041> endbfrange (unclosed \\",
      "beginbfrange <00000000> <FFFFFFFF> <0041> endbfrange",
      "1 beginbfrange <0000> <0005> [] <0006> <0007> <> endbfrange",
  };
  for (const char* g : garbage) {
    std::string text = viaCMap(g, std::string("\x00\x01", 2));
    EXPECT_EQ(checkedUtf8(text), text) << g;
    EXPECT_FALSE(text.empty()) << g;
  }
  // A huge range is looked up, never expanded.
  EXPECT_EQ(viaCMap("1 begincodespacerange <00000000> <FFFFFFFF> endcodespacerange "
                    "beginbfrange <00000000> <FFFFFFFF> <0041> endbfrange",
                    std::string("\x00\x00\x00\x01", 4)),
            "B");
}

TEST(InvoicePdfFontsGbk, PlatformDecoderReplacesBadBytes) {
  using fw::platform::gbkToUtf8;
  EXPECT_EQ(gbkToUtf8("\xB7\xA2\xC6\xB1\xBA\xC5\xC2\xEB: 12"), "发票号码: 12");
  EXPECT_EQ(gbkToUtf8("a\xFF" "b"), "a" + kFFFD + "b");
  EXPECT_EQ(gbkToUtf8("\xB7"), kFFFD);  // lead byte cut off
  EXPECT_EQ(gbkToUtf8(""), "");
}

}  // namespace
