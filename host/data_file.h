// The data file: where it lives, and "/api/data", which returns it and
// replaces it atomically (previous content kept as .bak), one request at a
// time under a process-wide lock.
#pragma once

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

void handleData(Request& req, Response& res);

inline constexpr std::size_t kDataBodyLimit = 64u << 20;

}  // namespace fw
