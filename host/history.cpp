#include "history.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <set>

#include "platform.h"

namespace fw {

namespace {

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b < 0); }

// Proleptic Gregorian calendar days from 1970-01-01, both ways.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = floorDiv(y, 400);
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = floorDiv(z, 146097);
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

// The local calendar day of a moment, as days from 1970-01-01.
std::int64_t localDay(std::int64_t ms, std::tm* tmOut = nullptr) {
  const std::int64_t secs = floorDiv(ms, 1000);
  std::tm tm{};
  if (!platform::localTime(secs, tm)) return floorDiv(secs, 86400);
  if (tmOut) *tmOut = tm;
  return daysFromCivil(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                       static_cast<unsigned>(tm.tm_mday));
}

// The moment's local time in ISO 8601, with its offset from UTC.
std::string localIso(std::int64_t ms) {
  const std::int64_t secs = floorDiv(ms, 1000);
  std::tm tm{};
  const std::int64_t day = localDay(ms, &tm);
  const std::int64_t offset = day * 86400 + tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec - secs;
  const std::int64_t mins = (offset < 0 ? -offset : offset) / 60;
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, offset < 0 ? '-' : '+',
                static_cast<int>(mins / 60), static_cast<int>(mins % 60));
  return buf;
}

constexpr std::size_t kNameSize = 41;

std::int64_t timeOf(std::string_view name) {
  const auto num = [&](std::size_t at, std::size_t len) {
    std::int64_t v = 0;
    for (std::size_t k = at; k < at + len; ++k) v = v * 10 + (name[k] - '0');
    return v;
  };
  const std::int64_t days = daysFromCivil(num(0, 4), static_cast<unsigned>(num(4, 2)),
                                          static_cast<unsigned>(num(6, 2)));
  return ((days * 24 + num(9, 2)) * 60 + num(11, 2)) * 60000 + num(13, 2) * 1000 + num(16, 3);
}

std::string_view versionOf(std::string_view name) { return name.substr(20, 16); }

std::string inDir(const std::string& dir, std::string_view name) {
  std::string p = dir;
  p += platform::kSeparator;
  p += name;
  return p;
}

// The entries of `dir`, newest first: the names begin with the UTC time.
std::vector<std::string> entries(std::vector<std::string> names) {
  std::erase_if(names, [](const std::string& n) { return !isHistoryName(n); });
  std::sort(names.begin(), names.end(), std::greater<>());
  return names;
}

}  // namespace

std::string historyName(std::int64_t timeMs, const std::string& version) {
  // Four-digit years keep the names in time order.
  timeMs = std::clamp<std::int64_t>(timeMs, 0, 253402300799999);
  const std::int64_t secs = floorDiv(timeMs, 1000);
  const std::int64_t days = floorDiv(secs, 86400);
  const std::int64_t sod = secs - days * 86400;
  std::int64_t y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d%02u%02u-%02d%02d%02d-%03d-%.16s.json", static_cast<int>(y), m,
                d, static_cast<int>(sod / 3600), static_cast<int>(sod / 60 % 60),
                static_cast<int>(sod % 60), static_cast<int>(timeMs - secs * 1000), version.c_str());
  return buf;
}

bool isHistoryName(std::string_view name) {
  if (name.size() != kNameSize || name.substr(36) != ".json") return false;
  for (std::size_t i = 0; i < 36; ++i) {
    const char c = name[i];
    const bool digit = c >= '0' && c <= '9';
    const bool ok = i == 8 || i == 15 || i == 19 ? c == '-' : i < 20 ? digit : digit || (c >= 'a' && c <= 'f');
    if (!ok) return false;
  }
  return true;
}

std::vector<std::string> historyToRemove(std::vector<std::string> names, std::int64_t nowMs) {
  const std::int64_t today = localDay(nowMs);
  std::set<std::string_view> versions;
  std::set<std::int64_t> days;
  std::vector<std::string> remove;
  for (auto& n : entries(std::move(names))) {
    bool keep = versions.size() < static_cast<std::size_t>(kHistoryDistinct) && versions.insert(versionOf(n)).second;
    const std::int64_t day = localDay(timeOf(n));
    if (day <= today && day > today - kHistoryDays && days.insert(day).second) keep = true;
    if (!keep) remove.push_back(std::move(n));
  }
  return remove;
}

void keepInHistory(const std::string& dir, const std::string& file, std::int64_t timeMs,
                   const std::string& version, std::int64_t nowMs) {
  if (!platform::createDirectories(dir)) return;
  const std::string entry = inDir(dir, historyName(timeMs, version));
  if (!platform::pathExists(entry) && !platform::hardLink(file, entry)) platform::copyFile(file, entry);
  for (const auto& name : historyToRemove(platform::listDirectory(dir), nowMs))
    platform::removeFile(inDir(dir, name));
}

std::string historyListing(const std::string& dir) {
  std::string out = "[";
  for (const auto& name : entries(platform::listDirectory(dir))) {
    auto info = platform::fileInfo(inDir(dir, name));
    if (!info || !info->regular) continue;
    if (out.size() > 1) out += ',';
    out += "{\"name\":\"" + name + "\",\"bytes\":" + std::to_string(info->size) + ",\"time\":\"" +
           localIso(timeOf(name)) + "\"}";
  }
  return out + "]";
}

}  // namespace fw
