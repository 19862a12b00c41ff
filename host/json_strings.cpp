#include "json_strings.h"

#include "utf8.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
inline std::size_t utf8SequenceLength(std::string_view s, std::size_t i, char32_t* cp) {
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

// End of the run of plain bytes starting at i, sixteen (else eight) bytes at
// a time: books are long texts that are mostly plain.
inline std::size_t skipPlain(std::string_view s, std::size_t i) {
  const char* p = s.data();
  const std::size_t n = s.size();
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), lt = _mm_set1_epi8('<'),
                gt = _mm_set1_epi8('>'), amp = _mm_set1_epi8('&'), control = _mm_set1_epi8(0x1F);
  while (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i marks = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, gt))),
        _mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(_mm_max_epu8(v, control), control)));
    // Bytes from 0x80 up carry their own mark in the sign bit.
    const int special = _mm_movemask_epi8(marks) | _mm_movemask_epi8(v);
    if (special) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(special)));
    i += 16;
  }
#endif
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  const auto hasByte = [](std::uint64_t x, unsigned char c) {
    std::uint64_t y = x ^ (kOnes * c);
    return (y - kOnes) & ~y & kHigh;
  };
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

// Whether the four hex digits after "\\u" are already the stored form of
// their character (lower case, and a character the stored form escapes so).
inline bool storedHexEscape(const char* h) {
  char32_t cp = 0;
  for (int k = 0; k < 4; ++k) {
    const char c = h[k];
    cp <<= 4;
    if (c >= '0' && c <= '9') cp |= static_cast<char32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') cp |= static_cast<char32_t>(c - 'a' + 10);
    else return false;
  }
  if (cp < 0x20) return cp != '\b' && cp != '\t' && cp != '\n' && cp != '\f' && cp != '\r';
  return cp == '<' || cp == '>' || cp == '&' || cp == 0x2028 || cp == 0x2029;
}

// Length of the well-formed UTF-8 sequence at p[i] that the stored form keeps
// as it is (anything but U+2028 and U+2029), or 0.
inline std::size_t storedUtf8Length(const char* p, std::size_t i, std::size_t n) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(p[i + k]); };
  const auto cont = [&](std::size_t k) { return (b(k) & 0xC0) == 0x80; };
  const unsigned char c = b(0);
  if (c < 0xC2 || c > 0xF4) return 0;
  if (c < 0xE0) return i + 2 <= n && cont(1) ? 2 : 0;
  if (c < 0xF0) {
    if (i + 3 > n || !cont(1) || !cont(2)) return 0;
    if ((c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) >= 0xA0)) return 0;
    if (c == 0xE2 && b(1) == 0x80 && (b(2) == 0xA8 || b(2) == 0xA9)) return 0;
    return 3;
  }
  if (i + 4 > n || !cont(1) || !cont(2) || !cont(3)) return 0;
  if ((c == 0xF0 && b(1) < 0x90) || (c == 0xF4 && b(1) >= 0x90)) return 0;
  return 4;
}

// End of the run starting at i inside a string that the stored form keeps
// byte for byte: plain bytes, escapes already in their stored form, and
// UTF-8 it does not escape. It may stop early (at a token cut by n, for one);
// whatever it stops at is read the slow way. Books are JSON held in strings,
// full of \" and Chinese, so the events of 64 bytes are found at once.
inline std::size_t skipStored(const char* p, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), lt = _mm_set1_epi8('<'),
                gt = _mm_set1_epi8('>'), amp = _mm_set1_epi8('&'), control = _mm_set1_epi8(0x1F);
  while (i + 64 <= n) {
    std::uint64_t escapes = 0, stops = 0, high = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16 * k));
      const __m128i stop = _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, lt)),
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, gt), _mm_cmpeq_epi8(v, amp)),
                       _mm_cmpeq_epi8(_mm_max_epu8(v, control), control)));
      const int shift = 16 * k;
      escapes |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, backslash)))) << shift;
      stops |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(stop))) << shift;
      high |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v))) << shift;
    }
    std::uint64_t events = escapes | stops | high;
    std::size_t k = 0;  // bytes of the block taken
    while (k < 64 && (events &= ~std::uint64_t{0} << k)) {
      k = static_cast<std::size_t>(__builtin_ctzll(events));
      const std::uint64_t bit = std::uint64_t{1} << k;
      const std::size_t at = i + k;
      if (stops & bit) return at;
      if (escapes & bit) {
        if (at + 1 >= n) return at;
        const char e = p[at + 1];
        if (e == '"' || e == '\\' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') k += 2;
        else if (e == 'u' && at + 6 <= n && storedHexEscape(p + at + 2)) k += 6;
        else return at;
      } else {
        const std::size_t len = storedUtf8Length(p, at, n);
        if (len == 0) return at;
        k += len;
      }
    }
    i += k < 64 ? 64 : k;
  }
#endif
  return i;
}

// What a string scan produces: nothing (shape check only), the decoded text,
// or the text re-escaped in the stored form (without the quotes).
enum class Mode { Check, Decode, Store };

// The value of the four hex digits at p; false if one is not a hex digit.
bool hex4At(const char* p, char32_t& v) {
  v = 0;
  for (int k = 0; k < 4; ++k) {
    const char c = p[k];
    v <<= 4;
    if (c >= '0' && c <= '9') v |= static_cast<char32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') v |= static_cast<char32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') v |= static_cast<char32_t>(c - 'A' + 10);
    else return false;
  }
  return true;
}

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
    if (i_ + 4 > t_.size() || !hex4At(t_.data() + i_, v)) return false;
    i_ += 4;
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

// ---------------------------------------------------------------------------
// The streamed reader. A token cut at the end of a piece (an escape, a UTF-8
// sequence, a surrogate pair) is kept back and read again with the start of
// the next piece; everything else is read where it lies.

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

template <bool kValue>
StoredStream::Step StoredStream::string(const char* p, std::size_t n, std::size_t& i, bool final) {
  const std::string_view t(p, n);
  std::size_t span = i;
  const auto flush = [&](std::size_t end) {
    if (end <= span) return;
    if constexpr (kValue) sink_.value(p + span, end - span);
    else name_.append(p + span, end - span);
  };
  // A code point whose output differs from its input bytes.
  const auto put = [&](char32_t cp) {
    if constexpr (kValue) {
      scratch_.clear();
      appendStored(scratch_, cp);
      sink_.value(scratch_.data(), scratch_.size());
    } else {
      appendUtf8(name_, cp);
    }
  };
  const auto more = [&]() {
    flush(i);
    return final ? Step::Fail : Step::More;
  };
  for (;;) {
    if constexpr (kValue) i = skipStored(p, i, n);
    i = skipPlain(t, i);
    if (i >= n) {
      flush(n);
      return final ? Step::Fail : Step::More;
    }
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (c == '"') {
      flush(i);
      ++i;
      return Step::Done;
    }
    if (c < 0x20) return Step::Fail;
    if (c == '\\') {
      if (i + 1 >= n) return more();
      const char e = p[i + 1];
      if (kValue && (e == '"' || e == '\\' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't')) {
        i += 2;  // already in the stored form
        continue;
      }
      char32_t cp;
      std::size_t len = 2;
      switch (e) {
        case '"': cp = '"'; break;
        case '\\': cp = '\\'; break;
        case '/': cp = '/'; break;
        case 'b': cp = '\b'; break;
        case 'f': cp = '\f'; break;
        case 'n': cp = '\n'; break;
        case 'r': cp = '\r'; break;
        case 't': cp = '\t'; break;
        case 'u': {
          if (i + 6 > n) return more();
          if (!hex4At(p + i + 2, cp)) return Step::Fail;
          len = 6;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 12 <= n) {
              if (p[i + 6] == '\\' && p[i + 7] == 'u') {
                char32_t lo;
                if (!hex4At(p + i + 8, lo)) return Step::Fail;
                if (lo >= 0xDC00 && lo <= 0xDFFF) {
                  cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                  len = 12;
                }
              }
            } else if (!final && (i + 6 >= n || (p[i + 6] == '\\' && (i + 7 >= n || p[i + 7] == 'u')))) {
              return more();  // a low half may follow
            }
          }
          if (cp >= 0xD800 && cp <= 0xDFFF) cp = kReplacement;
          break;
        }
        default:
          return Step::Fail;
      }
      flush(i);
      put(cp);
      i += len;
      span = i;
      continue;
    }
    if (c < 0x80) {  // < > &
      if constexpr (kValue) {
        flush(i);
        put(c);
        span = i + 1;
      }
      ++i;
      continue;
    }
    if (!final && c >= 0xC2 && c <= 0xF4) {
      const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      if (i + need > n) return more();
    }
    char32_t cp;
    const std::size_t len = utf8SequenceLength(t, i, &cp);
    if (len == 0) {
      flush(i);
      put(kReplacement);
      span = ++i;
      continue;
    }
    if (kValue && (cp == 0x2028 || cp == 0x2029)) {
      flush(i);
      put(cp);
      span = i + len;
    }
    i += len;
  }
}

std::size_t StoredStream::run(const char* p, std::size_t n, bool final) {
  std::size_t i = 0;
  const auto fail = [&] {
    state_ = State::Failed;
    return i;
  };
  while (i < n) {
    if (state_ == State::Name || state_ == State::Value) {
      const bool value = state_ == State::Value;
      const Step step = value ? string<true>(p, n, i, final) : string<false>(p, n, i, final);
      if (step == Step::Fail) return fail();
      if (step == Step::More) return i;
      if (value) sink_.memberEnd();
      state_ = value ? State::NextOrEnd : State::Colon;
      continue;
    }
    const char c = p[i];
    if (isSpace(c)) {
      ++i;
      continue;
    }
    switch (state_) {
      case State::Start:
        if (c != '{') return fail();
        state_ = State::FirstName;
        break;
      case State::FirstName:
      case State::NextName:
        if (c == '}' && state_ == State::FirstName) {
          state_ = State::Trailing;
        } else if (c == '"') {
          name_.clear();
          state_ = State::Name;
        } else {
          return fail();
        }
        break;
      case State::Colon:
        if (c != ':') return fail();
        state_ = State::ValueStart;
        break;
      case State::ValueStart:
        if (c != '"') return fail();
        sink_.member(name_);
        state_ = State::Value;
        break;
      case State::NextOrEnd:
        if (c == ',') state_ = State::NextName;
        else if (c == '}') state_ = State::Trailing;
        else return fail();
        break;
      default:  // after the object only white space may follow
        return fail();
    }
    ++i;
  }
  return n;
}

bool StoredStream::feed(const char* data, std::size_t size) {
  // A kept-back token is completed from the new bytes a few at a time; what
  // the reader does not take of them is read again from `data` below.
  while (!pending_.empty() && size > 0 && state_ != State::Failed) {
    const std::size_t old = pending_.size();
    const std::size_t take = std::min<std::size_t>(size, 16);
    pending_.append(data, take);
    const std::size_t used = run(pending_.data(), pending_.size(), false);
    if (used >= old) {
      data += used - old;
      size -= used - old;
      pending_.clear();
    } else {
      pending_.erase(0, used);
      data += take;
      size -= take;
    }
  }
  if (state_ == State::Failed) return false;
  if (!pending_.empty()) return true;
  const std::size_t used = run(data, size, false);
  if (state_ == State::Failed) return false;
  pending_.assign(data + used, size - used);
  return true;
}

bool StoredStream::finish() {
  if (state_ != State::Failed && !pending_.empty()) {
    run(pending_.data(), pending_.size(), true);
    pending_.clear();
  }
  return state_ == State::Trailing;
}

}  // namespace fw::json
