#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <tuple>
#include <optional>
#include <string>

#include "data_file.h"
#include "platform.h"

namespace {

// Sets or unsets variables for one test, restoring them afterwards.
class EnvGuard {
 public:
  void set(const char* name, const char* value) {
    if (!saved_.count(name)) saved_[name] = fw::platform::getEnv(name);
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~EnvGuard() {
    for (auto& [k, v] : saved_) {
      if (v) ::setenv(k.c_str(), v->c_str(), 1);
      else ::unsetenv(k.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(CleanFilePath, Table) {
  const std::tuple<const char*, char, const char*> cases[] = {
      {"/home/u//.local/share/./Ferrowick/data.json", '/', "/home/u/.local/share/Ferrowick/data.json"},
      {"/a/b/../Ferrowick/data.json", '/', "/a/Ferrowick/data.json"},
      {"/../x", '/', "/x"},
      {"rel/../../x", '/', "../x"},
      {"./x", '/', "x"},
      {"", '/', "."},
      {"C:\\Users\\u\\AppData\\Roaming\\\\Ferrowick\\data.json", '\\',
       "C:\\Users\\u\\AppData\\Roaming\\Ferrowick\\data.json"},
      {"C:\\a\\..\\b/./c", '\\', "C:\\b\\c"},
  };
  for (auto [in, sep, want] : cases) EXPECT_EQ(fw::cleanFilePath(in, sep), want) << in;
}

TEST(DataFilePath, RulesInOrder) {
  EnvGuard env;
  env.set("FERROWICK_DATA", "rel//./data.json");
  env.set("XDG_DATA_HOME", "/xdg/");
  env.set("HOME", "/home/u");
  EXPECT_EQ(fw::dataFilePath(), "rel//./data.json");  // used unchanged

  env.set("FERROWICK_DATA", "");
  EXPECT_EQ(fw::dataFilePath(), "/xdg/Ferrowick/data.json");

  env.set("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(fw::dataFilePath(), "/home/u/.local/share/Ferrowick/data.json");

  env.set("HOME", nullptr);
  auto exe = fw::platform::executablePath();
  ASSERT_TRUE(exe.has_value());
  std::string dir = exe->substr(0, exe->find_last_of('/'));
  EXPECT_EQ(fw::dataFilePath(), dir + "/ferrowick-data.json");
}

}  // namespace
