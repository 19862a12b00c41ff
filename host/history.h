// The history folder beside the data file: earlier versions, each under a
// name that carries its time and version, pruned on every save to the last
// kHistoryDistinct distinct versions and the last one of each of the last
// kHistoryDays local calendar days (today included).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

inline constexpr int kHistoryDistinct = 10;
inline constexpr int kHistoryDays = 14;

// "YYYYMMDD-HHMMSS-mmm-<16 hex digits of the version>.json", the time in UTC.
std::string historyName(std::int64_t timeMs, const std::string& version);
bool isHistoryName(std::string_view name);

// The entries pruning removes at `nowMs`: names in (others are ignored),
// names to remove out.
std::vector<std::string> historyToRemove(std::vector<std::string> names, std::int64_t nowMs);

// Gives `file`, a version that is no longer current, its entry in `dir` (a
// hard link where the file system has them), then prunes. Best effort.
void keepInHistory(const std::string& dir, const std::string& file, std::int64_t timeMs,
                   const std::string& version, std::int64_t nowMs);

// The entries of `dir`, newest first, as a JSON array of
// {"name", "bytes", "time" (local ISO 8601 with the offset from UTC)}.
std::string historyListing(const std::string& dir);

}  // namespace fw
