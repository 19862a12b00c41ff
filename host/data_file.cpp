#include "data_file.h"

#include <memory>
#include <mutex>
#include <vector>

#include "json_strings.h"
#include "platform.h"

namespace fw {

namespace {

std::mutex gDataLock;

bool isSep(char c, char sep) { return c == sep || (sep == '\\' && c == '/'); }

std::string joinClean(const std::string& dir, std::initializer_list<const char*> names) {
  std::string p = dir;
  for (const char* n : names) {
    p += platform::kSeparator;
    p += n;
  }
  return cleanFilePath(p, platform::kSeparator);
}

std::string parentDir(const std::string& path) {
  auto cut = path.find_last_of(platform::kSeparator == '\\' ? "\\/" : "/");
  if (cut == std::string::npos) return "";
  if (cut == 0) return path.substr(0, 1);
  return path.substr(0, cut);
}

void replyJson(Response& res, std::string body) {
  res.status = 200;
  res.setHeader("Content-Type", "application/json; charset=utf-8");
  res.body = std::move(body);
}

void getData(const std::string& path, Response& res) {
  std::string content;
  if (!platform::readFile(path, content)) return replyJson(res, "{}");
  if (!json::isObjectOfStrings(content)) return errorReply(res, 500, "data file is not valid json");
  replyJson(res, std::move(content));
}

// .tmp may be a second name of the data file (a save cut off between link
// and rename): writing through it must never reach the data file's bytes.
bool writeFresh(const std::string& tmp, const std::string& data, bool durable) {
  platform::removeFile(tmp);
  return platform::writeFile(tmp, data, durable);
}

// Best effort. The previous content becomes .bak through the .tmp name and a
// rename, so a host killed mid-save never leaves half a backup. A hard link
// gives it without copying a byte; where links are not possible it is copied.
void refreshBackup(const std::string& path, const std::string& tmp) {
  if (!platform::isReadableNonEmptyFile(path)) return;
  const std::string bak = path + ".bak";
  platform::removeFile(tmp);
  if (platform::hardLink(path, tmp) && platform::renameReplace(tmp, bak)) return;
  std::string previous;
  if (!platform::readFile(path, previous) || previous.empty()) return;
  if (writeFresh(tmp, previous, false) && platform::renameReplace(tmp, bak)) return;
  platform::writeFile(bak, previous, false);
}

bool hasPrefix(const std::string& name) {
  return name.size() >= 10 && name.compare(0, 10, "ferrowick_") == 0;
}

void postData(const std::string& path, Request& req, Response& res) {
  std::string body;
  if (!req.readBody || !req.readBody(kDataBodyLimit, body) || body.empty())
    return errorReply(res, 400, "empty body");
  json::Object stored;
  if (!json::parseToStored(body, stored))
    return errorReply(res, 400, "not a json object of strings");
  body.clear();
  body.shrink_to_fit();
  for (const auto& [name, value] : stored)
    if (!hasPrefix(name)) return errorReply(res, 400, "unexpected key");
  std::string encoded = json::encodeStored(stored);
  stored.clear();

  const std::string dir = parentDir(path);
  if (!platform::createDirectories(dir)) return errorReply(res, 500, "cannot create data dir");

  const std::string tmp = path + ".tmp";
  refreshBackup(path, tmp);

  // Flushed before the rename, so a power cut cannot leave an empty or short
  // data file behind the new name.
  if (!writeFresh(tmp, encoded, true))
    return errorReply(res, 500, "cannot write data file");
  if (!platform::renameReplace(tmp, path)) return errorReply(res, 500, "cannot replace data file");
  platform::syncDirectory(dir);
  res.status = 204;
  res.body.clear();
}

}  // namespace

std::string cleanFilePath(std::string_view path, char sep) {
  if (path.empty()) return ".";
  std::string prefix;  // volume or root, kept as is
  std::size_t i = 0;
  if (sep == '\\' && path.size() >= 2 && path[1] == ':') {
    prefix = std::string(path.substr(0, 2));
    i = 2;
  }
  const bool rooted = i < path.size() && isSep(path[i], sep);
  std::vector<std::string_view> parts;
  while (i < path.size()) {
    while (i < path.size() && isSep(path[i], sep)) ++i;
    std::size_t j = i;
    while (j < path.size() && !isSep(path[j], sep)) ++j;
    std::string_view seg = path.substr(i, j - i);
    i = j;
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (!parts.empty() && parts.back() != "..") parts.pop_back();
      else if (!rooted) parts.push_back(seg);
      continue;
    }
    parts.push_back(seg);
  }
  std::string out = prefix;
  if (rooted) out += sep;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k) out += sep;
    out += parts[k];
  }
  if (out.empty()) return ".";
  return out;
}

std::string dataFilePath() {
  if (auto v = platform::getEnv("FERROWICK_DATA"); v && !v->empty()) return *v;
  if (auto dir = platform::roamingAppDataDir(); !dir.empty())
    return joinClean(dir, {"Ferrowick", "data.json"});
  if (auto exe = platform::executablePath(); exe && !exe->empty())
    return joinClean(parentDir(*exe), {"ferrowick-data.json"});
  return "ferrowick-data.json";
}

void handleData(Request& req, Response& res) {
  // Taken before the method is looked at and held until the reply is
  // written, so even a refused request waits for a save in progress.
  auto lock = std::make_shared<std::unique_lock<std::mutex>>(gDataLock);
  res.holdUntilSent = lock;
  const std::string path = dataFilePath();
  if (req.method == "GET") return getData(path, res);
  if (req.method == "POST") return postData(path, req, res);
  errorReply(res, 405, "method not allowed");
}

}  // namespace fw
