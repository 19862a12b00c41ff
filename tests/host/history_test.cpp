#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "history.h"

namespace {

// Milliseconds of a UTC calendar time.
std::int64_t utcMs(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return static_cast<std::int64_t>(::timegm(&tm)) * 1000 + ms;
}

std::string version(int n) {
  std::string v = "000000000000000" + std::to_string(n % 10);
  return v.substr(v.size() - 16, 15) + "abcdef0123456789"[n % 16];
}

TEST(HistoryName, PatternAndTime) {
  const std::string name = fw::historyName(utcMs(2026, 5, 20, 2, 3, 4, 56), "0123456789abcdef");
  EXPECT_EQ(name, "20260520-020304-056-0123456789abcdef.json");
  EXPECT_TRUE(fw::isHistoryName(name));
  for (const char* bad : {"20260520-020304-056-0123456789abcdeF.json", "20260520-020304-056-0123456789abcdef.jso",
                          "../20260520-020304-056-0123456789abcd.json", "20260520-020304-056-0123456789abcdef.json/",
                          "2026052a-020304-056-0123456789abcdef.json", "20260520_020304-056-0123456789abcdef.json",
                          "", "data.json"})
    EXPECT_FALSE(fw::isHistoryName(bad)) << bad;
}

// Ten distinct versions and one per local day for fourteen days, judged by
// the local calendar (UTC+8 here), never by UTC days.
TEST(HistoryPruning, TenDistinctAndOnePerLocalDay) {
  const char* savedTz = std::getenv("TZ");
  const std::string saved = savedTz ? savedTz : "";
  ::setenv("TZ", "Asia/Shanghai", 1);
  ::tzset();
  const std::int64_t now = utcMs(2026, 5, 20, 4, 0);  // 12:00 local
  std::vector<std::string> names;
  const auto add = [&](std::int64_t ms, int v) {
    names.push_back(fw::historyName(ms, version(v)));
    return names.back();
  };
  std::vector<std::string> today;
  for (int k = 0; k < 12; ++k) today.push_back(add(utcMs(2026, 5, 20, 2, k), k));  // 10:00 local on
  // Yesterday: its newest repeats a version of today's, yet stays as the day's one.
  add(utcMs(2026, 5, 19, 9, 0), 11);
  const std::string yOlder1 = add(utcMs(2026, 5, 19, 8, 0), 12);
  const std::string yOlder2 = add(utcMs(2026, 5, 19, 7, 0), 13);
  // 23:59 local on May 6 is outside the fourteen days; 00:01 local on May 7,
  // the same UTC day, is inside.
  const std::string outside = add(utcMs(2026, 5, 6, 15, 59), 14);
  add(utcMs(2026, 5, 6, 16, 1), 15);
  names.push_back("notes.txt");
  names.push_back("20260501-000000-000-0123456789abcdef.json.bak");

  std::vector<std::string> removed = fw::historyToRemove(names, now);
  std::sort(removed.begin(), removed.end());
  std::vector<std::string> want = {today[0], today[1], yOlder1, yOlder2, outside};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(removed, want);

  if (savedTz) ::setenv("TZ", saved.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
