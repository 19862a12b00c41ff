// Reader and writer for the one JSON shape the host stores: an object whose
// member values are all strings. The writer's form (compact, members sorted by
// bytes, <, >, & and the line separators escaped) is the data file's format.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace fw::json {

// std::map orders names by their bytes, and keeps each name once.
using Object = std::map<std::string, std::string>;

// Parses `text` as one JSON object of strings, with nothing but white space
// after it. A repeated name keeps its last value; invalid UTF-8 inside a
// string becomes U+FFFD. JSON null is refused, at top level and as a value.
bool parseObjectOfStrings(std::string_view text, Object& out);

// True when `text` is a JSON object of strings (same rules as parsing).
bool isObjectOfStrings(std::string_view text);

// Like parseObjectOfStrings, but each value is kept already re-escaped in
// the stored form (without its quotes): one pass from a posted body to the
// file's bytes, with no decoded copy in between.
bool parseToStored(std::string_view text, Object& storedValues);

// Receives a streamed object of strings: each member's name decoded, then its
// value in the stored form (without the quotes) in pieces.
class StoredSink {
 public:
  virtual void member(const std::string& name) = 0;
  virtual void value(const char* data, std::size_t size) = 0;
  virtual void memberEnd() = 0;

 protected:
  ~StoredSink() = default;
};

// parseToStored for a text that arrives in pieces of any size: same verdict,
// same stored values, memory bounded by the longest member name.
class StoredStream {
 public:
  explicit StoredStream(StoredSink& sink) : sink_(sink) {}
  // False as soon as the text can no longer be an object of strings.
  bool feed(const char* data, std::size_t size);
  // True when everything fed was one object of strings and white space.
  bool finish();

 private:
  enum class State : unsigned char {
    Start, FirstName, Name, Colon, ValueStart, Value, NextOrEnd, NextName, Trailing, Failed
  };
  enum class Step : unsigned char { Done, More, Fail };

  std::size_t run(const char* p, std::size_t n, bool final);
  template <bool kValue>
  Step string(const char* p, std::size_t n, std::size_t& i, bool final);

  StoredSink& sink_;
  State state_ = State::Start;
  std::string name_;
  std::string pending_;  // a token cut at the end of the last piece
  std::string scratch_;
};

// The stored form of an object whose values came from parseToStored.
std::string encodeStored(const Object& storedValues);

// Appends `s` as a JSON string literal in the stored form.
void appendString(std::string& out, std::string_view s);

// The stored form of an object: compact, sorted, no trailing line feed.
std::string encodeObject(const Object& obj);

}  // namespace fw::json
