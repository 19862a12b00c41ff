#include "json_strings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Python's json is the reference reader: the verdict (an object of strings or
// not) and the stored form must agree with it. Prints "NO" or the encoding.
const char* kPythonRef = R"PY(
import json, sys
raw = open(sys.argv[1], 'rb').read()
try:
    obj = json.loads(raw.decode('utf-8'), parse_constant=lambda c: (_ for _ in ()).throw(ValueError(c)))
except Exception:
    print('NO', end=''); sys.exit()
if not isinstance(obj, dict) or not all(isinstance(v, str) for v in obj.values()):
    print('NO', end=''); sys.exit()
s = json.dumps(obj, sort_keys=True, separators=(',', ':'), ensure_ascii=False)
for a, b in (('<', '\\u003c'), ('>', '\\u003e'), ('&', '\\u0026'), ('\u2028', '\\u2028'), ('\u2029', '\\u2029')):
    s = s.replace(a, b)
sys.stdout.buffer.write(s.encode('utf-8'))
)PY";

std::string python(const std::string& input) {
  const std::string dir = ::testing::TempDir();
  // Named per process: two runs of the suite on one machine share the temp dir.
  const std::string tag = std::to_string(::getpid());
  const std::string in = dir + "/json_in." + tag, script = dir + "/json_ref." + tag + ".py";
  std::ofstream(in, std::ios::binary) << input;
  std::ofstream(script) << kPythonRef;
  std::string cmd = "python3 " + script + " " + in;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return "popen failed";
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// The three readers (decode, shape check, one pass to the stored form) agree.
std::string ours(const std::string& input) {
  fw::json::Object obj, stored;
  const bool decoded = fw::json::parseObjectOfStrings(input, obj);
  EXPECT_EQ(fw::json::isObjectOfStrings(input), decoded) << input;
  EXPECT_EQ(fw::json::parseToStored(input, stored), decoded) << input;
  if (!decoded) return "NO";
  EXPECT_EQ(fw::json::encodeStored(stored), fw::json::encodeObject(obj)) << input;
  return fw::json::encodeObject(obj);
}

TEST(JsonStrings, AgreesWithPython) {
  const std::string cases[] = {
      "{}",
      " \t\r\n{ } \n",
      R"({"ferrowick_b":"2","ferrowick_a":"1"})",
      R"({"a":"1","a":"2"})",
      R"({"k":"<b>&amp;</b>"})",
      R"({"k":"\u003c\u003E\u0026"})",
      R"({"k":"line\nfeed\ttab\r\b\f\u0001\u001f\u007f"})",
      R"({"k":"quote\" back\\ slash\/"})",
      "{\"k\":\"\xe9\x9d\x92\xe6\x9d\x89 \xe2\x80\xa8 \xe2\x80\xa9\"}",
      R"({"k":"\ud83d\ude00 \u00e9"})",
      R"({"ferrowick_books":"[{\"id\":\"default\",\"name\":\"默认账本\"}]"})",
      R"({"k":"v",})",
      R"({"k":1})",
      R"({"k":null})",
      "null",
      R"(["a"])",
      R"("just a string")",
      R"({"k":"v"} trailing)",
      R"({"k":"v"}{})",
      R"({"k":{"nested":"x"}})",
      R"({k:"v"})",
      R"({'k':'v'})",
      "{\"k\":\"raw\ncontrol\"}",
      R"({"k":"bad \x escape"})",
      R"({"k":"\u12"})",
      "\xef\xbb\xbf{}",
      R"({"k":"v")",
      "",
      R"({"k":NaN})",
  };
  for (const auto& c : cases) EXPECT_EQ(ours(c), python(c)) << "input: " << c;
}

TEST(JsonStrings, InvalidUtf8AndLoneSurrogatesBecomeReplacement) {
  // Python refuses these outright, so they are checked by value.
  fw::json::Object obj;
  ASSERT_TRUE(fw::json::parseObjectOfStrings("{\"k\":\"a\xff" "b\xc3\"}", obj));
  EXPECT_EQ(obj["k"], "a\xef\xbf\xbd" "b\xef\xbf\xbd");
  ASSERT_TRUE(fw::json::parseObjectOfStrings("{\"k\":\"\xed\xa0\x80|\xc0\xaf\"}", obj));
  EXPECT_EQ(obj["k"], "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd|\xef\xbf\xbd\xef\xbf\xbd");
  ASSERT_TRUE(fw::json::parseObjectOfStrings(R"({"k":"\ud800x\udc00\ud800\u0041"})", obj));
  EXPECT_EQ(obj["k"], "\xef\xbf\xbdx\xef\xbf\xbd\xef\xbf\xbd" "A");
  fw::json::Object stored;
  ASSERT_TRUE(fw::json::parseToStored("{\"k\":\"a\xff\\u00e9<\"}", stored));
  EXPECT_EQ(fw::json::encodeStored(stored), "{\"k\":\"a\xef\xbf\xbd\xc3\xa9\\u003c\"}");
}

TEST(JsonStrings, StoredFormEscapes) {
  std::string out;
  fw::json::appendString(out, std::string("<b>&\x01\x7f\"\\\n\xe2\x80\xa8/", 13));
  EXPECT_EQ(out, R"("\u003cb\u003e\u0026\u0001)" "\x7f" R"(\"\\\n\u2028/")");
  EXPECT_EQ(fw::json::encodeObject({{"ferrowick_v2_default", "x"},
                                    {"ferrowick_books", "y"},
                                    {"ferrowick_settings", "z"},
                                    {"ferrowick_current_book", "w"}}),
            R"({"ferrowick_books":"y","ferrowick_current_book":"w","ferrowick_settings":"z","ferrowick_v2_default":"x"})");
}

}  // namespace

namespace {

// Collects a streamed object the way parseToStored fills its map.
struct MapSink final : fw::json::StoredSink {
  fw::json::Object out;
  std::string name, text;
  void member(const std::string& n) override {
    name = n;
    text.clear();
  }
  void value(const char* d, std::size_t n) override { text.append(d, n); }
  void memberEnd() override { out.insert_or_assign(name, text); }
};

// Feeds `text` in pieces whose sizes come from `cut`; the verdict and the
// stored values must be those of parseToStored on the whole text.
void expectSameAsWhole(const std::string& text, const std::function<std::size_t(std::size_t)>& cut,
                       const std::string& how) {
  fw::json::Object whole;
  const bool wholeOk = fw::json::parseToStored(text, whole);
  MapSink sink;
  fw::json::StoredStream stream(sink);
  bool ok = true;
  for (std::size_t i = 0; i < text.size() && ok;) {
    const std::size_t n = std::min(std::max<std::size_t>(cut(i), 1), text.size() - i);
    ok = stream.feed(text.data() + i, n);
    i += n;
  }
  ok = ok && stream.finish();
  ASSERT_EQ(ok, wholeOk) << how << " input: " << text;
  if (ok) {
    ASSERT_EQ(sink.out, whole) << how << " input: " << text;
  }
}

// Texts near the object-of-strings shape: valid objects with every kind of
// escape and UTF-8 sequence, then a few bytes changed, dropped or doubled.
std::string randomText(std::mt19937& rng) {
  static const char* kPieces[] = {
      "a", "ferrowick_", "<", ">", "&", " ", "\\n", "\\\"", "\\\\", "\\/", "\\u00e9", "\\u003C",
      "\\ud83d\\ude00", "\\ud800", "\\udc00", "\\uD83D", "\\ud83d\\u0041", "\xc3\xa9", "\xe9\x9d\x92",
      "\xf0\x9f\x98\x80", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xff", "\xc3", "\xed\xa0\x80", "\\t", "\\u12",
      "\\u0008", "\\u000a", "\\u0001", "\\u003c", "\\u0026", "\\u2028", "\\u00E9", "\\u0022", "\\u005c",
      "\xe0\x80\x80", "\xf0\x80\x80\x80", "\xf4\x90\x80\x80", "\xdf\xbf",
  };
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  const auto str = [&] {
    std::string s = "\"";
    // Long strings too: the reader takes them 64 bytes at a time.
    for (std::size_t k = pick(3) ? pick(6) : pick(80); k > 0; --k) s += kPieces[pick(std::size(kPieces))];
    return s + "\"";
  };
  std::string t = pick(4) ? "{" : " {\n";
  for (std::size_t m = pick(4); m > 0; --m) t += str() + (pick(3) ? ":" : " : ") + str() + (m > 1 ? "," : "");
  t += pick(5) ? "}" : "} \t";
  for (std::size_t e = pick(3); e > 0 && !t.empty(); --e) {
    const std::size_t at = pick(t.size());
    switch (pick(3)) {
      case 0: t.erase(at, 1); break;
      case 1: t.insert(at, 1, t[at]); break;
      default: t[at] = "{}\":,\\u x0"[pick(10)]; break;
    }
  }
  return t;
}

TEST(StoredStream, AnyPiecesGiveTheWholeTextsResult) {
  std::mt19937 rng(20240611);
  std::vector<std::string> texts = {
      "{}", " \t{ } \n", R"({"ferrowick_b":"2","ferrowick_a":"1"})", R"({"k":"\ud83d\ude00"})",
      R"({"k":"\ud800"})", R"({"k":"\ud800\u0041"})", "{\"k\":\"\xe9\x9d\x92\xe2\x80\xa8\"}",
      "{\"k\":\"\xe9\x9d\"}", R"({"k":"v"} x)", R"({"k":"\u12"})", "{\"k\":\"a\\",
  };
  for (int i = 0; i < 3000; ++i) texts.push_back(randomText(rng));
  for (const auto& t : texts) {
    expectSameAsWhole(t, [&](std::size_t) { return t.size(); }, "whole");
    expectSameAsWhole(t, [](std::size_t) { return 1; }, "bytewise");
    expectSameAsWhole(t, [&](std::size_t) { return 1 + rng() % 7; }, "random pieces");
    // Every cut of a short text; some of a long one.
    for (std::size_t k = 1; k < std::min<std::size_t>(t.size(), 160); ++k) {
      const std::size_t at = t.size() < 160 ? k : 1 + rng() % (t.size() - 1);
      expectSameAsWhole(t, [&](std::size_t i) { return i == 0 ? at : t.size(); }, "cut at " + std::to_string(at));
    }
  }
}

}  // namespace
