#include "app_window.h"

#include "platform.h"

namespace fw {

std::vector<std::string> appBrowserCandidates() {
  std::vector<std::string> out;
#ifdef _WIN32
  static const struct {
    const char* var;
    const char* rel;
  } kTable[] = {
      {"ProgramFiles", "\\Google\\Chrome\\Application\\chrome.exe"},
      {"ProgramFiles(x86)", "\\Google\\Chrome\\Application\\chrome.exe"},
      {"LOCALAPPDATA", "\\Google\\Chrome\\Application\\chrome.exe"},
      {"ProgramFiles(x86)", "\\Microsoft\\Edge\\Application\\msedge.exe"},
      {"ProgramFiles", "\\Microsoft\\Edge\\Application\\msedge.exe"},
      {"LOCALAPPDATA", "\\Microsoft\\Edge\\Application\\msedge.exe"},
  };
  for (const auto& c : kTable) {
    auto base = platform::getEnv(c.var);
    if (base && !base->empty()) out.push_back(*base + c.rel);
  }
#else
  for (const char* name :
       {"google-chrome", "google-chrome-stable", "chromium", "chromium-browser", "microsoft-edge"}) {
    if (auto found = platform::findOnPath(name)) out.push_back(*found);
  }
#endif
  return out;
}

void openAppWindow(const std::string& url) {
  auto forced = platform::getEnv("FERROWICK_BROWSER");
  if (!forced || forced->empty()) {
    const std::vector<std::string> appArgs = {"--app=" + url, "--window-size=1280,880",
                                              "--no-first-run"};
    for (const auto& candidate : appBrowserCandidates()) {
      if (platform::pathExists(candidate) && platform::startDetached(candidate, appArgs)) return;
    }
  }
#ifdef _WIN32
  platform::startDetached("rundll32", {"url.dll,FileProtocolHandler", url});
#else
  platform::startDetached("xdg-open", {url});
#endif
}

}  // namespace fw
