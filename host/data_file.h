// The data file: where it lives, "/api/data", which returns it and replaces
// it atomically, and "/api/history", the earlier versions kept beside it.
//
// A save streams its body into a temporary file of its own and takes the data
// lock only to compare versions, keep the outgoing file (.bak and history)
// and rename the new one into place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "http.h"

namespace fw {

// The clean form of a file system path with `sep` as separator: doubled
// separators, "." and ".." elements resolved (".." kept where a relative
// path climbs above its start).
std::string cleanFilePath(std::string_view path, char sep);

// FERROWICK_DATA, else <roaming app data>/Ferrowick/data.json, else
// ferrowick-data.json beside the executable, else in the working directory.
std::string dataFilePath();

// GET answers the file with its version in X-Data-Version; POST replaces it,
// refused with 409 when X-Base-Version names another version than the file's.
void handleData(Request& req, Response& res);

// GET: the kept versions, newest first; GET ?name=NAME: one of them.
void handleHistory(Request& req, Response& res);

// Reads the data file once and keeps its version and whether it is a
// snapshot, so that the page's first read, as the host starts, is answered
// at once. Meant for a thread of its own.
void learnDataFile();

// Removes what saves cut off by a killed host left beside the data file.
void removeStaleSaveFiles();

// The version of a file's bytes, and of no file at all.
std::string versionOf(std::string_view bytes);
inline constexpr const char* kNoVersion = "none";

inline constexpr std::uint64_t kDataBodyLimit = std::uint64_t{1} << 30;

}  // namespace fw
