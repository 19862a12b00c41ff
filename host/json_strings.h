// Reader and writer for the one JSON shape the host stores: an object whose
// member values are all strings. The writer's form (compact, members sorted by
// bytes, <, >, & and the line separators escaped) is the data file's format.
#pragma once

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

// The stored form of an object whose values came from parseToStored.
std::string encodeStored(const Object& storedValues);

// Appends `s` as a JSON string literal in the stored form.
void appendString(std::string& out, std::string_view s);

// The stored form of an object: compact, sorted, no trailing line feed.
std::string encodeObject(const Object& obj);

}  // namespace fw::json
