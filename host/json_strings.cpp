#include "json_strings.h"

#include "utf8.h"

#include <cstdint>
#include <cstring>

namespace fw::json {

namespace {

constexpr char32_t kReplacement = kReplacementChar;

// One code point in the stored form.
void appendStored(std::string& out, char32_t cp) {
  static const char kHex[] = "0123456789abcdef";
  switch (cp) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case 0x2028: out += "\\u2028"; return;
    case 0x2029: out += "\\u2029"; return;
    default: break;
  }
  if (cp < 0x20 || cp == '<' || cp == '>' || cp == '&') {
    out += "\\u00";
    out += kHex[cp >> 4];
    out += kHex[cp & 0xF];
    return;
  }
  appendUtf8(out, cp);
}

// Length of the well-formed UTF-8 sequence at s[i], or 0 when the byte there
// does not start one (overlong forms, surrogates and values past U+10FFFF
// are not well formed).
std::size_t utf8SequenceLength(std::string_view s, std::size_t i, char32_t* cp) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  std::size_t len;
  char32_t v;
  if (c < 0x80) {
    *cp = c;
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    v = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    v = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    v = c & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    v = (v << 6) | (b(i + k) & 0x3F);
  }
  if ((len == 3 && v < 0x800) || (len == 4 && (v < 0x10000 || v > 0x10FFFF)) ||
      (v >= 0xD800 && v <= 0xDFFF))
    return 0;
  *cp = v;
  return len;
}

// ASCII bytes that stand for themselves inside a JSON string, both when read
// and when written in the stored form.
struct PlainTable {
  bool v[256] = {};
  constexpr PlainTable() {
    for (int c = 0x20; c < 0x80; ++c) v[c] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  }
  constexpr bool operator[](unsigned char c) const { return v[c]; }
};
constexpr PlainTable kPlain;

// End of the run of plain bytes starting at i. Eight bytes at a time: books
// are long texts that are mostly plain.
std::size_t skipPlain(std::string_view s, std::size_t i) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  const auto hasByte = [](std::uint64_t x, unsigned char c) {
    std::uint64_t y = x ^ (kOnes * c);
    return (y - kOnes) & ~y & kHigh;
  };
  const char* p = s.data();
  const std::size_t n = s.size();
  while (i + 8 <= n) {
    std::uint64_t x;
    std::memcpy(&x, p + i, 8);
    std::uint64_t special = (x & kHigh) | ((x - kOnes * 0x20) & ~x & kHigh) | hasByte(x, '"') |
                            hasByte(x, '\\') | hasByte(x, '<') | hasByte(x, '>') | hasByte(x, '&');
    // The lowest flagged byte is exact (borrows only run upwards), and the
    // load is little-endian on every target of the host.
    if (special) return i + (static_cast<std::size_t>(__builtin_ctzll(special)) >> 3);
    i += 8;
  }
  while (i < n && kPlain[static_cast<unsigned char>(p[i])]) ++i;
  return i;
}

// What a string scan produces: nothing (shape check only), the decoded text,
// or the text re-escaped in the stored form (without the quotes).
enum class Mode { Check, Decode, Store };

class Parser {
 public:
  explicit Parser(std::string_view t) : t_(t) {}

  // Names are always decoded (they are sorted and checked); values as `M`.
  template <Mode M>
  bool object(Object* out) {
    skipSpace();
    if (!take('{')) return false;
    skipSpace();
    if (take('}')) return atEnd();
    for (;;) {
      std::string name, value;
      skipSpace();
      if (!string<M == Mode::Check ? Mode::Check : Mode::Decode>(name)) return false;
      skipSpace();
      if (!take(':')) return false;
      skipSpace();
      if (!string<M>(value)) return false;
      if constexpr (M != Mode::Check) out->insert_or_assign(std::move(name), std::move(value));
      skipSpace();
      if (take(',')) continue;
      if (take('}')) return atEnd();
      return false;
    }
  }

 private:
  bool atEnd() {
    skipSpace();
    return i_ == t_.size();
  }

  void skipSpace() {
    while (i_ < t_.size() &&
           (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r'))
      ++i_;
  }

  bool take(char c) {
    if (i_ < t_.size() && t_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }

  bool hex4(char32_t& v) {
    if (i_ + 4 > t_.size()) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = t_[i_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<char32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<char32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<char32_t>(c - 'A' + 10);
      else return false;
    }
    return true;
  }

  // The code point of the escape after a backslash; false on a bad escape.
  bool escape(char32_t& cp) {
    if (i_ >= t_.size()) return false;
    switch (t_[i_++]) {
      case '"': cp = '"'; return true;
      case '\\': cp = '\\'; return true;
      case '/': cp = '/'; return true;
      case 'b': cp = '\b'; return true;
      case 'f': cp = '\f'; return true;
      case 'n': cp = '\n'; return true;
      case 'r': cp = '\r'; return true;
      case 't': cp = '\t'; return true;
      case 'u': break;
      default: return false;
    }
    if (!hex4(cp)) return false;
    if (cp >= 0xD800 && cp <= 0xDBFF && i_ + 6 <= t_.size() && t_[i_] == '\\' && t_[i_ + 1] == 'u') {
      std::size_t save = i_;
      i_ += 2;
      char32_t lo;
      if (!hex4(lo)) return false;
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        return true;
      }
      i_ = save;  // the next escape stands on its own
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = kReplacement;
    return true;
  }

  // Bytes that read the same in the output are not copied one by one: the
  // span since the last change is appended in one go.
  template <Mode M>
  bool string(std::string& out) {
    if (!take('"')) return false;
    const std::size_t n = t_.size();
    std::size_t span = i_;
    const auto flush = [&] {
      if constexpr (M != Mode::Check) out.append(t_.data() + span, i_ - span);
    };
    for (;;) {
      i_ = skipPlain(t_, i_);
      if (i_ >= n) return false;
      const unsigned char c = static_cast<unsigned char>(t_[i_]);
      if (c == '"') {
        flush();
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      char32_t cp;
      if (c == '\\') {
        if (i_ + 1 >= n) return false;
        const char e = t_[i_ + 1];
        if (M != Mode::Decode && (e == '"' || e == '\\' || e == 'b' || e == 'f' || e == 'n' ||
                                  e == 'r' || e == 't')) {
          i_ += 2;  // already in the stored form
          continue;
        }
        flush();
        ++i_;
        if (!escape(cp)) return false;
        if constexpr (M == Mode::Decode) appendUtf8(out, cp);
        if constexpr (M == Mode::Store) appendStored(out, cp);
        span = i_;
        continue;
      }
      if (c < 0x80) {  // < > &
        if constexpr (M == Mode::Store) {
          flush();
          appendStored(out, c);
          span = i_ + 1;
        }
        ++i_;
        continue;
      }
      const std::size_t len = utf8SequenceLength(t_, i_, &cp);
      if (len == 0) {
        flush();
        if constexpr (M != Mode::Check) appendUtf8(out, kReplacement);
        span = ++i_;
        continue;
      }
      if (M == Mode::Store && (cp == 0x2028 || cp == 0x2029)) {
        flush();
        appendStored(out, cp);
        span = i_ + len;
      }
      i_ += len;
    }
  }

  std::string_view t_;
  std::size_t i_ = 0;
};

}  // namespace

bool parseObjectOfStrings(std::string_view text, Object& out) {
  out.clear();
  if (Parser(text).object<Mode::Decode>(&out)) return true;
  out.clear();
  return false;
}

bool isObjectOfStrings(std::string_view text) { return Parser(text).object<Mode::Check>(nullptr); }

bool parseToStored(std::string_view text, Object& storedValues) {
  storedValues.clear();
  if (Parser(text).object<Mode::Store>(&storedValues)) return true;
  storedValues.clear();
  return false;
}

void appendString(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    std::size_t run = skipPlain(s, i);
    out.append(s.data() + i, run - i);
    i = run;
    if (i >= s.size()) break;
    char32_t cp;
    std::size_t n = utf8SequenceLength(s, i, &cp);
    if (n == 0) {
      appendUtf8(out, kReplacement);
      ++i;
      continue;
    }
    if (cp < 0x80 || cp == 0x2028 || cp == 0x2029) appendStored(out, cp);
    else out.append(s.data() + i, n);
    i += n;
  }
  out += '"';
}

std::string encodeObject(const Object& obj) {
  std::string out = "{";
  bool first = true;
  for (const auto& [k, v] : obj) {
    if (!first) out += ',';
    first = false;
    appendString(out, k);
    out += ':';
    appendString(out, v);
  }
  out += '}';
  return out;
}

std::string encodeStored(const Object& storedValues) {
  std::size_t size = 2;
  for (const auto& [k, v] : storedValues) size += k.size() + v.size() + 8;
  std::string out;
  out.reserve(size);
  out += '{';
  bool first = true;
  for (const auto& [k, v] : storedValues) {
    if (!first) out += ',';
    first = false;
    appendString(out, k);
    out += ":\"";
    out += v;
    out += '"';
  }
  out += '}';
  return out;
}

}  // namespace fw::json
