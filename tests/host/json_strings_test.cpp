#include "json_strings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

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
  const std::string in = dir + "/json_in", script = dir + "/json_ref.py";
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
