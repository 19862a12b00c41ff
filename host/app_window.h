// Opens the page in a chromeless browser window (--app= of Chrome or Edge),
// else in the default browser. Never waits, never reports.
#pragma once

#include <string>
#include <vector>

namespace fw {

// The candidate browsers, in the order they are tried, as full paths or
// names to look up on the search path.
std::vector<std::string> appBrowserCandidates();

void openAppWindow(const std::string& url);

}  // namespace fw
