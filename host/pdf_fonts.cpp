#include "pdf_fonts.h"

#include <qpdf/QUtil.hh>

#include <algorithm>

#include "platform.h"

namespace fw::pdf {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char kReplacementUtf8[] = "\xEF\xBF\xBD";

// ---- glyph names ----------------------------------------------------------

struct GlyphName {
  std::string_view name;
  char32_t cp;
};

// The Latin text set: every name of the standard, WinAnsi, MacRoman and
// PDFDoc encodings, plus a few symbols seen in Differences arrays.
constexpr GlyphName kGlyphNames[] = {
    {"A", 0x41}, {"AE", 0xC6}, {"Aacute", 0xC1}, {"Abreve", 0x102}, {"Acircumflex", 0xC2},
    {"Adieresis", 0xC4}, {"Agrave", 0xC0}, {"Alpha", 0x391}, {"Amacron", 0x100},
    {"Aogonek", 0x104}, {"Aring", 0xC5}, {"Atilde", 0xC3}, {"B", 0x42}, {"Beta", 0x392},
    {"C", 0x43}, {"Cacute", 0x106}, {"Ccaron", 0x10C}, {"Ccedilla", 0xC7}, {"D", 0x44},
    {"Dcaron", 0x10E}, {"Dcroat", 0x110}, {"Delta", 0x2206}, {"E", 0x45}, {"Eacute", 0xC9},
    {"Ecaron", 0x11A}, {"Ecircumflex", 0xCA}, {"Edieresis", 0xCB}, {"Edotaccent", 0x116},
    {"Egrave", 0xC8}, {"Emacron", 0x112}, {"Eogonek", 0x118}, {"Eth", 0xD0}, {"Euro", 0x20AC},
    {"F", 0x46}, {"G", 0x47}, {"Gamma", 0x393}, {"Gbreve", 0x11E}, {"H", 0x48}, {"I", 0x49},
    {"Iacute", 0xCD}, {"Icircumflex", 0xCE}, {"Idieresis", 0xCF}, {"Idotaccent", 0x130},
    {"Igrave", 0xCC}, {"Imacron", 0x12A}, {"Iogonek", 0x12E}, {"J", 0x4A}, {"K", 0x4B},
    {"L", 0x4C}, {"Lacute", 0x139}, {"Lcaron", 0x13D}, {"Lslash", 0x141}, {"M", 0x4D},
    {"N", 0x4E}, {"Nacute", 0x143}, {"Ncaron", 0x147}, {"Ntilde", 0xD1}, {"O", 0x4F},
    {"OE", 0x152}, {"Oacute", 0xD3}, {"Ocircumflex", 0xD4}, {"Odieresis", 0xD6},
    {"Ograve", 0xD2}, {"Ohungarumlaut", 0x150}, {"Omacron", 0x14C}, {"Omega", 0x2126},
    {"Oslash", 0xD8}, {"Otilde", 0xD5}, {"P", 0x50}, {"Pi", 0x3A0}, {"Q", 0x51}, {"R", 0x52},
    {"Racute", 0x154}, {"Rcaron", 0x158}, {"S", 0x53}, {"Sacute", 0x15A}, {"Scaron", 0x160},
    {"Scedilla", 0x15E}, {"Sigma", 0x3A3}, {"T", 0x54}, {"Tcaron", 0x164}, {"Thorn", 0xDE},
    {"U", 0x55}, {"Uacute", 0xDA}, {"Ucircumflex", 0xDB}, {"Udieresis", 0xDC},
    {"Ugrave", 0xD9}, {"Uhungarumlaut", 0x170}, {"Umacron", 0x16A}, {"Uogonek", 0x172},
    {"Uring", 0x16E}, {"V", 0x56}, {"W", 0x57}, {"X", 0x58}, {"Y", 0x59}, {"Yacute", 0xDD},
    {"Ydieresis", 0x178}, {"Z", 0x5A}, {"Zacute", 0x179}, {"Zcaron", 0x17D},
    {"Zdotaccent", 0x17B}, {"a", 0x61}, {"aacute", 0xE1}, {"abreve", 0x103},
    {"acircumflex", 0xE2}, {"acute", 0xB4}, {"adieresis", 0xE4}, {"ae", 0xE6},
    {"agrave", 0xE0}, {"alpha", 0x3B1}, {"amacron", 0x101}, {"ampersand", 0x26},
    {"aogonek", 0x105}, {"apple", 0xF8FF}, {"approxequal", 0x2248}, {"aring", 0xE5},
    {"asciicircum", 0x5E}, {"asciitilde", 0x7E}, {"asterisk", 0x2A}, {"at", 0x40},
    {"atilde", 0xE3}, {"b", 0x62}, {"backslash", 0x5C}, {"bar", 0x7C}, {"beta", 0x3B2},
    {"braceleft", 0x7B}, {"braceright", 0x7D}, {"bracketleft", 0x5B}, {"bracketright", 0x5D},
    {"breve", 0x2D8}, {"brokenbar", 0xA6}, {"bullet", 0x2022}, {"c", 0x63}, {"cacute", 0x107},
    {"caron", 0x2C7}, {"ccaron", 0x10D}, {"ccedilla", 0xE7}, {"cedilla", 0xB8}, {"cent", 0xA2},
    {"checkmark", 0x2713}, {"circumflex", 0x2C6}, {"colon", 0x3A}, {"comma", 0x2C},
    {"copyright", 0xA9}, {"currency", 0xA4}, {"d", 0x64}, {"dagger", 0x2020},
    {"daggerdbl", 0x2021}, {"dcaron", 0x10F}, {"dcroat", 0x111}, {"degree", 0xB0},
    {"delta", 0x3B4}, {"dieresis", 0xA8}, {"divide", 0xF7}, {"dollar", 0x24},
    {"dotaccent", 0x2D9}, {"dotlessi", 0x131}, {"e", 0x65}, {"eacute", 0xE9},
    {"ecaron", 0x11B}, {"ecircumflex", 0xEA}, {"edieresis", 0xEB}, {"edotaccent", 0x117},
    {"egrave", 0xE8}, {"eight", 0x38}, {"ellipsis", 0x2026}, {"emacron", 0x113},
    {"emdash", 0x2014}, {"endash", 0x2013}, {"eogonek", 0x119}, {"equal", 0x3D},
    {"eth", 0xF0}, {"exclam", 0x21}, {"exclamdown", 0xA1}, {"f", 0x66}, {"ff", 0xFB00},
    {"ffi", 0xFB03}, {"ffl", 0xFB04}, {"fi", 0xFB01}, {"five", 0x35}, {"fl", 0xFB02},
    {"florin", 0x192}, {"four", 0x34}, {"fraction", 0x2044}, {"g", 0x67}, {"gbreve", 0x11F},
    {"germandbls", 0xDF}, {"grave", 0x60}, {"greater", 0x3E}, {"greaterequal", 0x2265},
    {"guillemotleft", 0xAB}, {"guillemotright", 0xBB}, {"guilsinglleft", 0x2039},
    {"guilsinglright", 0x203A}, {"h", 0x68}, {"hungarumlaut", 0x2DD}, {"hyphen", 0x2D},
    {"i", 0x69}, {"iacute", 0xED}, {"icircumflex", 0xEE}, {"idieresis", 0xEF},
    {"igrave", 0xEC}, {"imacron", 0x12B}, {"infinity", 0x221E}, {"integral", 0x222B},
    {"iogonek", 0x12F}, {"j", 0x6A}, {"k", 0x6B}, {"l", 0x6C}, {"lacute", 0x13A},
    {"lcaron", 0x13E}, {"less", 0x3C}, {"lessequal", 0x2264}, {"logicalnot", 0xAC},
    {"lozenge", 0x25CA}, {"lslash", 0x142}, {"m", 0x6D}, {"macron", 0xAF}, {"minus", 0x2212},
    {"mu", 0xB5}, {"multiply", 0xD7}, {"n", 0x6E}, {"nacute", 0x144}, {"nbspace", 0xA0},
    {"ncaron", 0x148}, {"nine", 0x39}, {"notequal", 0x2260}, {"ntilde", 0xF1},
    {"numbersign", 0x23}, {"o", 0x6F}, {"oacute", 0xF3}, {"ocircumflex", 0xF4},
    {"odieresis", 0xF6}, {"oe", 0x153}, {"ogonek", 0x2DB}, {"ograve", 0xF2},
    {"ohungarumlaut", 0x151}, {"omacron", 0x14D}, {"one", 0x31}, {"onehalf", 0xBD},
    {"onequarter", 0xBC}, {"onesuperior", 0xB9}, {"ordfeminine", 0xAA},
    {"ordmasculine", 0xBA}, {"oslash", 0xF8}, {"otilde", 0xF5}, {"p", 0x70},
    {"paragraph", 0xB6}, {"parenleft", 0x28}, {"parenright", 0x29}, {"partialdiff", 0x2202},
    {"percent", 0x25}, {"period", 0x2E}, {"periodcentered", 0xB7}, {"perthousand", 0x2030},
    {"pi", 0x3C0}, {"plus", 0x2B}, {"plusminus", 0xB1}, {"product", 0x220F}, {"q", 0x71},
    {"question", 0x3F}, {"questiondown", 0xBF}, {"quotedbl", 0x22}, {"quotedblbase", 0x201E},
    {"quotedblleft", 0x201C}, {"quotedblright", 0x201D}, {"quoteleft", 0x2018},
    {"quoteright", 0x2019}, {"quotesinglbase", 0x201A}, {"quotesingle", 0x27}, {"r", 0x72},
    {"racute", 0x155}, {"radical", 0x221A}, {"rcaron", 0x159}, {"registered", 0xAE},
    {"ring", 0x2DA}, {"s", 0x73}, {"sacute", 0x15B}, {"scaron", 0x161}, {"scedilla", 0x15F},
    {"section", 0xA7}, {"semicolon", 0x3B}, {"seven", 0x37}, {"sfthyphen", 0xAD},
    {"sigma", 0x3C3}, {"six", 0x36}, {"slash", 0x2F}, {"space", 0x20}, {"sterling", 0xA3},
    {"summation", 0x2211}, {"t", 0x74}, {"tcaron", 0x165}, {"thorn", 0xFE}, {"three", 0x33},
    {"threequarters", 0xBE}, {"threesuperior", 0xB3}, {"tilde", 0x2DC}, {"trademark", 0x2122},
    {"two", 0x32}, {"twosuperior", 0xB2}, {"u", 0x75}, {"uacute", 0xFA}, {"ucircumflex", 0xFB},
    {"udieresis", 0xFC}, {"ugrave", 0xF9}, {"uhungarumlaut", 0x171}, {"umacron", 0x16B},
    {"underscore", 0x5F}, {"uogonek", 0x173}, {"uring", 0x16F}, {"v", 0x76}, {"w", 0x77},
    {"x", 0x78}, {"y", 0x79}, {"yacute", 0xFD}, {"ydieresis", 0xFF}, {"yen", 0xA5},
    {"z", 0x7A}, {"zacute", 0x17A}, {"zcaron", 0x17E}, {"zdotaccent", 0x17C}, {"zero", 0x30},
};

const std::vector<GlyphName>& sortedGlyphNames() {
  static const std::vector<GlyphName> names = [] {
    std::vector<GlyphName> v(std::begin(kGlyphNames), std::end(kGlyphNames));
    std::sort(v.begin(), v.end(),
              [](const GlyphName& a, const GlyphName& b) { return a.name < b.name; });
    return v;
  }();
  return names;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool parseHex(std::string_view s, std::uint32_t& v) {
  v = 0;
  for (char c : s) {
    int h = hexValue(c);
    if (h < 0) return false;
    v = (v << 4) | static_cast<std::uint32_t>(h);
  }
  return true;
}

bool isScalar(std::uint32_t v) { return v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF); }

// One ligature component: a listed name, uniXXXX[XXXX...] or uXXXX[XX].
bool componentToUtf8(std::string_view name, std::string& out) {
  const auto& names = sortedGlyphNames();
  auto it = std::lower_bound(names.begin(), names.end(), name,
                             [](const GlyphName& g, std::string_view n) { return g.name < n; });
  if (it != names.end() && it->name == name) {
    appendUtf8(out, it->cp);
    return true;
  }
  if (name.size() >= 7 && name.substr(0, 3) == "uni" && (name.size() - 3) % 4 == 0) {
    std::string text;
    for (std::size_t i = 3; i < name.size(); i += 4) {
      std::uint32_t v;
      if (!parseHex(name.substr(i, 4), v) || !isScalar(v)) return false;
      appendUtf8(text, v);
    }
    out += text;
    return true;
  }
  if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u') {
    std::uint32_t v;
    if (!parseHex(name.substr(1), v) || !isScalar(v)) return false;
    appendUtf8(out, v);
    return true;
  }
  return false;
}

// ---- single-byte tables ---------------------------------------------------

CodeTable tableFrom(std::string (*toUtf8)(std::string const&)) {
  CodeTable t;
  for (int b = 0; b < 256; ++b) t[b] = toUtf8(std::string(1, static_cast<char>(b)));
  return t;
}

// ---- CMap source ----------------------------------------------------------

struct CMapToken {
  enum Type { Word, Name, String, ArrayOpen, ArrayClose, Other } type;
  std::string value;  // decoded bytes of strings, names without "/"
};

bool isWhite(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}
bool isDelimiter(unsigned char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}

std::vector<CMapToken> tokenizeCMap(std::string_view s) {
  std::vector<CMapToken> toks;
  std::size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (isWhite(c)) {
      ++i;
    } else if (c == '%') {
      while (i < n && s[i] != '\n' && s[i] != '\r') ++i;
    } else if (c == '<' && i + 1 < n && s[i + 1] == '<') {
      i += 2;
      toks.push_back({CMapToken::Other, {}});
    } else if (c == '>' && i + 1 < n && s[i + 1] == '>') {
      i += 2;
      toks.push_back({CMapToken::Other, {}});
    } else if (c == '<') {
      std::string bytes;
      int pending = -1;
      for (++i; i < n && s[i] != '>'; ++i) {
        int h = hexValue(s[i]);
        if (h < 0) continue;
        if (pending < 0) {
          pending = h;
        } else {
          bytes += static_cast<char>(pending * 16 + h);
          pending = -1;
        }
      }
      if (pending >= 0) bytes += static_cast<char>(pending * 16);
      if (i < n) ++i;
      toks.push_back({CMapToken::String, std::move(bytes)});
    } else if (c == '(') {
      std::string bytes;
      int depth = 1;
      for (++i; i < n; ++i) {
        char ch = s[i];
        if (ch == '\\' && i + 1 < n) {
          char e = s[++i];
          if (e >= '0' && e <= '7') {
            int v = e - '0';
            for (int k = 0; k < 2 && i + 1 < n && s[i + 1] >= '0' && s[i + 1] <= '7'; ++k)
              v = v * 8 + (s[++i] - '0');
            bytes += static_cast<char>(v & 0xFF);
          } else {
            static constexpr std::string_view from = "nrtbf", to = "\n\r\t\b\f";
            auto k = from.find(e);
            if (k != std::string_view::npos) bytes += to[k];
            else if (e != '\n' && e != '\r') bytes += e;
          }
          continue;
        }
        if (ch == '(') ++depth;
        if (ch == ')' && --depth == 0) break;
        bytes += ch;
      }
      if (i < n) ++i;
      toks.push_back({CMapToken::String, std::move(bytes)});
    } else if (c == '[' || c == ']') {
      ++i;
      toks.push_back({c == '[' ? CMapToken::ArrayOpen : CMapToken::ArrayClose, {}});
    } else if (c == '/') {
      std::size_t start = ++i;
      while (i < n && !isWhite(static_cast<unsigned char>(s[i])) &&
             !isDelimiter(static_cast<unsigned char>(s[i])))
        ++i;
      toks.push_back({CMapToken::Name, std::string(s.substr(start, i - start))});
    } else if (isDelimiter(c)) {
      ++i;
      toks.push_back({CMapToken::Other, {}});
    } else {
      std::size_t start = i;
      while (i < n && !isWhite(static_cast<unsigned char>(s[i])) &&
             !isDelimiter(static_cast<unsigned char>(s[i])))
        ++i;
      toks.push_back({CMapToken::Word, std::string(s.substr(start, i - start))});
    }
  }
  return toks;
}

bool codeValue(const std::string& bytes, unsigned& len, std::uint32_t& code) {
  if (bytes.empty() || bytes.size() > 4) return false;
  len = static_cast<unsigned>(bytes.size());
  code = 0;
  for (unsigned char b : bytes) code = (code << 8) | b;
  return true;
}

std::uint64_t charKey(unsigned len, std::uint32_t code) {
  return (static_cast<std::uint64_t>(len) << 32) | code;
}

std::u16string utf16Units(const std::string& bytes) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    units += static_cast<char16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                   static_cast<unsigned char>(bytes[i + 1]));
  return units;
}

void appendUnits(std::string& out, const std::u16string& units) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      appendUtf8(out, kReplacement);
    } else {
      appendUtf8(out, u);
    }
  }
}

// The text of a bfchar or bfrange destination: UTF-16BE bytes or a glyph name.
std::string destinationText(const CMapToken& t) {
  std::string text;
  if (t.type == CMapToken::String) {
    appendUtf16Be(text, t.value);
  } else if (t.type == CMapToken::Name) {
    text = glyphNameToUtf8(t.value);
    if (text.empty()) text = kReplacementUtf8;
  }
  return text;
}

}  // namespace

// ---- UTF-8 and UTF-16 -----------------------------------------------------

void appendUtf16Be(std::string& out, std::string_view bytes) {
  std::size_t n = bytes.size() & ~std::size_t{1};
  auto unit = [&](std::size_t i) -> char32_t {
    return (static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1]);
  };
  for (std::size_t i = 0; i < n; i += 2) {
    char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 2 < n) {
      char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    appendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
  }
}

void appendCheckedUtf8(std::string& out, std::string_view s) {
  std::size_t i = 0, n = s.size();
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < n) {
    unsigned char c = byte(i);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // Length and the allowed range of the second byte (no overlong forms,
    // no surrogates, nothing past U+10FFFF).
    std::size_t len = 0;
    unsigned char lo2 = 0x80, hi2 = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo2 = 0xA0;
      if (c == 0xED) hi2 = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo2 = 0x90;
      if (c == 0xF4) hi2 = 0x8F;
    }
    if (len == 0) {
      out += kReplacementUtf8;
      ++i;
      continue;
    }
    // The maximal valid prefix is replaced by one U+FFFD, as browsers do.
    std::size_t k = 1;
    while (k < len && i + k < n) {
      unsigned char b = byte(i + k);
      bool ok = k == 1 ? (b >= lo2 && b <= hi2) : (b >= 0x80 && b <= 0xBF);
      if (!ok) break;
      ++k;
    }
    if (k == len) out.append(s.substr(i, len));
    else out += kReplacementUtf8;
    i += k;
  }
}

std::string glyphNameToUtf8(std::string_view name) {
  if (auto dot = name.find('.'); dot != std::string_view::npos) name = name.substr(0, dot);
  if (name.empty()) return {};
  std::string out;
  std::size_t start = 0;
  for (;;) {
    auto us = name.find('_', start);
    std::string_view part = name.substr(start, us == std::string_view::npos ? us : us - start);
    if (!componentToUtf8(part, out)) return {};
    if (us == std::string_view::npos) break;
    start = us + 1;
  }
  return out;
}

// ---- tables ---------------------------------------------------------------

const CodeTable& pdfDocTable() {
  static const CodeTable t = tableFrom(&QUtil::pdf_doc_to_utf8);
  return t;
}

const CodeTable& winAnsiTable() {
  static const CodeTable t = [] {
    CodeTable w = tableFrom(&QUtil::win_ansi_to_utf8);
    w[0x98].clear();
    appendUtf8(w[0x98], 0x2DC);  // small tilde in code page 1252
    return w;
  }();
  return t;
}

const CodeTable& macRomanTable() {
  static const CodeTable t = tableFrom(&QUtil::mac_roman_to_utf8);
  return t;
}

const CodeTable& standardTable() {
  static const CodeTable t = [] {
    CodeTable s;
    for (int b = 0; b < 256; ++b) {
      if (b >= 0x20 && b < 0x7F) s[b] = std::string(1, static_cast<char>(b));
      else s[b] = kReplacementUtf8;
    }
    s[0x27] = glyphNameToUtf8("quoteright");
    s[0x60] = glyphNameToUtf8("quoteleft");
    static constexpr std::pair<int, std::string_view> upper[] = {
        {0xA1, "exclamdown"}, {0xA2, "cent"}, {0xA3, "sterling"}, {0xA4, "fraction"},
        {0xA5, "yen"}, {0xA6, "florin"}, {0xA7, "section"}, {0xA8, "currency"},
        {0xA9, "quotesingle"}, {0xAA, "quotedblleft"}, {0xAB, "guillemotleft"},
        {0xAC, "guilsinglleft"}, {0xAD, "guilsinglright"}, {0xAE, "fi"}, {0xAF, "fl"},
        {0xB1, "endash"}, {0xB2, "dagger"}, {0xB3, "daggerdbl"}, {0xB4, "periodcentered"},
        {0xB6, "paragraph"}, {0xB7, "bullet"}, {0xB8, "quotesinglbase"},
        {0xB9, "quotedblbase"}, {0xBA, "quotedblright"}, {0xBB, "guillemotright"},
        {0xBC, "ellipsis"}, {0xBD, "perthousand"}, {0xBF, "questiondown"}, {0xC1, "grave"},
        {0xC2, "acute"}, {0xC3, "circumflex"}, {0xC4, "tilde"}, {0xC5, "macron"},
        {0xC6, "breve"}, {0xC7, "dotaccent"}, {0xC8, "dieresis"}, {0xCA, "ring"},
        {0xCB, "cedilla"}, {0xCD, "hungarumlaut"}, {0xCE, "ogonek"}, {0xCF, "caron"},
        {0xD0, "emdash"}, {0xE1, "AE"}, {0xE3, "ordfeminine"}, {0xE8, "Lslash"},
        {0xE9, "Oslash"}, {0xEA, "OE"}, {0xEB, "ordmasculine"}, {0xF1, "ae"},
        {0xF5, "dotlessi"}, {0xF8, "lslash"}, {0xF9, "oslash"}, {0xFA, "oe"},
        {0xFB, "germandbls"}};
    for (auto [code, name] : upper) s[code] = glyphNameToUtf8(name);
    return s;
  }();
  return t;
}

// ---- ToUnicode ------------------------------------------------------------

ToUnicodeMap ToUnicodeMap::parse(std::string_view source) {
  ToUnicodeMap map;
  std::vector<CMapToken> toks = tokenizeCMap(source);
  auto isWord = [&](std::size_t i, std::string_view w) {
    return toks[i].type == CMapToken::Word && toks[i].value == w;
  };
  auto isString = [&](std::size_t i) { return i < toks.size() && toks[i].type == CMapToken::String; };
  std::size_t i = 0, n = toks.size();
  while (i < n) {
    if (isWord(i, "begincodespacerange")) {
      for (++i; i < n && !isWord(i, "endcodespacerange");) {
        if (!isString(i) || !isString(i + 1)) {
          ++i;
          continue;
        }
        const std::string &lo = toks[i].value, &hi = toks[i + 1].value;
        if (lo.size() == hi.size() && !lo.empty() && lo.size() <= 4) {
          Codespace cs{static_cast<unsigned>(lo.size()), {}, {}};
          for (std::size_t k = 0; k < lo.size(); ++k) {
            cs.lo[k] = static_cast<std::uint8_t>(lo[k]);
            cs.hi[k] = static_cast<std::uint8_t>(hi[k]);
          }
          map.codespaces_.push_back(cs);
        }
        i += 2;
      }
    } else if (isWord(i, "beginbfchar")) {
      for (++i; i < n && !isWord(i, "endbfchar");) {
        unsigned len;
        std::uint32_t code;
        if (!isString(i) || i + 1 >= n || !codeValue(toks[i].value, len, code)) {
          ++i;
          continue;
        }
        std::string text = destinationText(toks[i + 1]);
        if (!text.empty()) map.chars_[charKey(len, code)] = std::move(text);
        i += 2;
      }
    } else if (isWord(i, "beginbfrange")) {
      for (++i; i < n && !isWord(i, "endbfrange");) {
        unsigned len, hiLen;
        std::uint32_t lo, hi;
        if (!isString(i) || !isString(i + 1) || i + 2 >= n ||
            !codeValue(toks[i].value, len, lo) || !codeValue(toks[i + 1].value, hiLen, hi) ||
            hiLen != len || hi < lo) {
          ++i;
          continue;
        }
        Range r{len, lo, hi, {}, {}};
        i += 2;
        if (toks[i].type == CMapToken::String) {
          r.base = utf16Units(toks[i].value);
          ++i;
          if (r.base.empty()) continue;
        } else if (toks[i].type == CMapToken::ArrayOpen) {
          for (++i; i < n && toks[i].type != CMapToken::ArrayClose; ++i)
            r.texts.push_back(destinationText(toks[i]));
          if (i < n) ++i;
          if (r.texts.empty()) continue;
        } else {
          continue;
        }
        map.ranges_.push_back(std::move(r));
      }
    } else {
      ++i;
    }
  }
  std::stable_sort(map.ranges_.begin(), map.ranges_.end(), [](const Range& a, const Range& b) {
    return a.len != b.len ? a.len < b.len : a.lo < b.lo;
  });
  return map;
}

unsigned ToUnicodeMap::codeLengthAt(std::string_view bytes, std::size_t pos) const {
  std::size_t left = bytes.size() - pos;
  for (unsigned len = 1; len <= 4 && len <= left; ++len) {
    for (const Codespace& cs : codespaces_) {
      if (cs.len != len) continue;
      bool inside = true;
      for (unsigned k = 0; k < len && inside; ++k) {
        auto b = static_cast<std::uint8_t>(bytes[pos + k]);
        inside = b >= cs.lo[k] && b <= cs.hi[k];
      }
      if (inside) return len;
    }
  }
  return 0;
}

bool ToUnicodeMap::lookup(unsigned len, std::uint32_t code, std::string& out) const {
  if (auto it = chars_.find(charKey(len, code)); it != chars_.end()) {
    out += it->second;
    return true;
  }
  // The last range starting at or below the code, then a few before it in
  // case ranges overlap.
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), std::pair{len, code},
                             [](const std::pair<unsigned, std::uint32_t>& key, const Range& r) {
                               return key.first != r.len ? key.first < r.len : key.second < r.lo;
                             });
  for (int step = 0; step < 8 && it != ranges_.begin(); ++step) {
    const Range& r = *--it;
    if (r.len != len) break;
    if (code > r.hi) continue;
    std::uint32_t offset = code - r.lo;
    if (!r.texts.empty()) {
      if (offset >= r.texts.size() || r.texts[offset].empty()) return false;
      out += r.texts[offset];
      return true;
    }
    std::u16string units = r.base;
    units.back() = static_cast<char16_t>(units.back() + offset);
    appendUnits(out, units);
    return true;
  }
  return false;
}

void ToUnicodeMap::decode(std::string_view bytes, unsigned defaultCodeLength,
                          std::string& out) const {
  std::size_t pos = 0, n = bytes.size();
  while (pos < n) {
    unsigned len = codespaces_.empty() ? defaultCodeLength : codeLengthAt(bytes, pos);
    if (len == 0 || pos + len > n) {
      out += kReplacementUtf8;
      pos += codespaces_.empty() ? n - pos : 1;
      continue;
    }
    std::uint32_t code = 0;
    for (unsigned k = 0; k < len; ++k) code = (code << 8) | static_cast<std::uint8_t>(bytes[pos + k]);
    if (!lookup(len, code, out)) out += kReplacementUtf8;
    pos += len;
  }
}

// ---- fonts ----------------------------------------------------------------

namespace {

std::shared_ptr<const CodeTable> shared(const CodeTable& t) {
  return std::shared_ptr<const CodeTable>(&t, [](const CodeTable*) {});
}

const CodeTable* namedBaseTable(QPDFObjectHandle name) {
  if (!name.isName()) return nullptr;
  std::string n = name.getName();
  if (n == "/WinAnsiEncoding") return &winAnsiTable();
  if (n == "/MacRomanEncoding") return &macRomanTable();
  if (n == "/StandardEncoding") return &standardTable();
  return nullptr;
}

std::shared_ptr<const CodeTable> differencesTable(QPDFObjectHandle enc) {
  const CodeTable* base = namedBaseTable(enc.getKey("/BaseEncoding"));
  auto table = std::make_shared<CodeTable>(base ? *base : pdfDocTable());
  QPDFObjectHandle diffs = enc.getKey("/Differences");
  if (!diffs.isArray()) return table;
  long long code = -1;
  for (QPDFObjectHandle item : diffs.aitems()) {
    if (item.isInteger()) {
      code = item.getIntValue();
    } else if (item.isName() && code >= 0) {
      if (code < 256) {
        std::string text = glyphNameToUtf8(item.getName().substr(1));
        (*table)[static_cast<std::size_t>(code)] = text.empty() ? kReplacementUtf8 : text;
      }
      ++code;
    }
  }
  return table;
}

}  // namespace

bool FontDecoder::forFont(QPDFObjectHandle font, ByteBudget& budget, FontDecoder& out) {
  out = FontDecoder();
  if (!font.isDictionary()) return true;
  QPDFObjectHandle enc = font.getKey("/Encoding");
  bool viaToUnicode = enc.isNull();
  if (enc.isName()) {
    std::string name = enc.getName();
    if (name == "/Identity-H") {
      viaToUnicode = true;
    } else if (name == "/GBK-EUC-H" || name == "/GBK-EUC-V") {
      out.kind_ = Kind::Gbk;
    } else if (name == "/UniGB-UCS2-H") {
      out.kind_ = Kind::Utf16Be;
    } else if (name == "/WinAnsiEncoding") {
      out.kind_ = Kind::Table;
      out.table_ = shared(winAnsiTable());
    } else if (name == "/MacRomanEncoding") {
      out.kind_ = Kind::Table;
      out.table_ = shared(macRomanTable());
    }
  } else if (enc.isDictionary()) {
    out.kind_ = Kind::Table;
    out.table_ = differencesTable(enc);
  }
  if (!viaToUnicode) return true;

  // Composite fonts show two-byte codes unless their CMap says otherwise.
  QPDFObjectHandle subtype = font.getKey("/Subtype");
  out.defaultCodeLength_ = subtype.isName() && subtype.getName() == "/Type0" ? 2 : 1;
  QPDFObjectHandle toUnicode = font.getKey("/ToUnicode");
  if (!toUnicode.isStream()) {
    out.kind_ = Kind::Table;
    out.table_ = shared(pdfDocTable());
    return true;
  }
  std::string source;
  if (!readStreamData(toUnicode, budget, source)) return false;
  out.kind_ = Kind::CMap;
  out.cmap_ = std::make_shared<const ToUnicodeMap>(ToUnicodeMap::parse(source));
  return true;
}

void FontDecoder::decode(std::string_view bytes, std::string& out) const {
  switch (kind_) {
    case Kind::Utf8:
      appendCheckedUtf8(out, bytes);
      break;
    case Kind::Table:
      for (unsigned char b : bytes) out += (*table_)[b];
      break;
    case Kind::CMap:
      cmap_->decode(bytes, defaultCodeLength_, out);
      break;
    case Kind::Gbk:
      out += fw::platform::gbkToUtf8(bytes);
      break;
    case Kind::Utf16Be:
      appendUtf16Be(out, bytes);
      break;
  }
}

}  // namespace fw::pdf
