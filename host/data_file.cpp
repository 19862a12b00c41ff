#include "data_file.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>

#include "content_hash.h"
#include "history.h"
#include "json_strings.h"
#include "platform.h"

namespace fw {

namespace {

// Held to compare versions and put a save in place, and while the data file
// is read (Windows cannot rename over a file that is being read).
std::mutex gDataLock;

// The last file state whose version (and shape) is known, so neither a save
// nor a read hashes or checks the same bytes twice.
struct Known {
  platform::FileStamp stamp;
  std::string version;
  int valid = -1;            // -1 not checked yet
  std::int64_t savedMs = 0;  // when a save of ours put it in place
};
std::mutex gKnownLock;
std::optional<Known> gKnown;

std::optional<Known> known(const platform::FileStamp& stamp) {
  std::lock_guard lock(gKnownLock);
  if (gKnown && gKnown->stamp == stamp) return gKnown;
  return std::nullopt;
}

void remember(Known k) {
  std::lock_guard lock(gKnownLock);
  gKnown = std::move(k);
}

// Kept only while nothing else is known: a save or read that came first
// knows a file at least as new.
void rememberFirst(Known k) {
  std::lock_guard lock(gKnownLock);
  if (!gKnown) gKnown = std::move(k);
}

// The time of our last save: each one later than the one before, even
// within a millisecond, so history entries stay in order (file times can be
// as coarse as a clock tick). Guarded by the data lock.
std::int64_t gLastSavedMs = 0;

// Numbers the temporary files, so two saves never share one.
std::atomic<std::uint64_t> gSaveCounter{0};

constexpr std::size_t kIoChunk = 1 << 20;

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

std::string inDir(const std::string& dir, std::string_view name) {
  std::string p = dir;
  if (!p.empty() && !isSep(p.back(), platform::kSeparator)) p += platform::kSeparator;
  p += name;
  return p;
}

// The data file with links followed: its companions live beside the file
// the link ends at, and the link itself is never replaced.
struct Place {
  std::string file;
  std::string dir;
  std::string history() const { return inDir(dir, "history"); }
};

Place placeOf(const std::string& configured) {
  std::string file = platform::resolveLinks(configured);
  std::string dir = parentDir(file);
  return {std::move(file), std::move(dir)};
}

void replyJson(Response& res, std::string body) {
  res.status = 200;
  res.setHeader("Content-Type", "application/json; charset=utf-8");
  res.body = std::move(body);
}

bool hasPrefix(std::string_view name) {
  return name.size() >= 10 && name.compare(0, 10, "ferrowick_") == 0;
}

std::int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// A regular file (not a directory) at `path`, its status and version; no
// version ("none") when there is none or it cannot be read.
struct Current {
  std::string version = kNoVersion;
  std::optional<platform::FileInfo> info;
  std::int64_t savedMs = 0;  // set when one of our saves wrote it
  // The time of this version: when we saved it, else its file's.
  std::int64_t timeMs() const { return savedMs ? savedMs : info->modifiedMs; }
};

Current currentFile(const std::string& path) {
  Current cur;
  auto f = platform::File::openRead(path);
  platform::FileInfo info;
  if (!f || !f->info(info)) return cur;
  if (auto k = known(info.stamp)) {
    cur.version = k->version;
    cur.info = info;
    cur.savedMs = k->savedMs;
    return cur;
  }
  ContentHash hash;
  std::vector<char> buf(kIoChunk);
  for (;;) {
    std::size_t got = 0;
    if (!f->read(buf.data(), buf.size(), got)) return cur;
    if (got == 0) break;
    hash.update(buf.data(), got);
  }
  cur.version = hash.hex();
  cur.info = info;
  remember({info.stamp, cur.version, -1});
  return cur;
}

// A second name for the file about to be replaced: it becomes .bak (and a
// history entry) only once the new file is in place. A hard link costs
// nothing; where there are none, a copy. Empty when neither works.
std::string keepOutgoing(const Place& place) {
  std::string name;
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = place.file + ".bak.tmp." + std::to_string(++gSaveCounter);
    if (platform::hardLink(place.file, name)) return name;
    if (!platform::pathExists(name)) break;  // no clash: no links here
  }
  return platform::copyFile(place.file, name) ? name : std::string();
}

// A step of a save that works through buffers of bytes in order: once there
// is more than one buffer it runs on a thread of its own, so receiving,
// checking and writing a large body overlap. `work` answers false to stop.
class Stage {
 public:
  explicit Stage(std::function<bool(std::string_view)> work) : work_(std::move(work)) {}
  ~Stage() { stop(); }
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  // Queues a full buffer; answers an empty one to fill next.
  std::string pass(std::string full) {
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    std::unique_lock lock(m_);
    room_.wait(lock, [&] { return queue_.size() < kQueued; });
    queue_.push_back(std::move(full));
    ready_.notify_one();
    std::string empty;
    if (!spare_.empty()) {
      empty = std::move(spare_.back());
      spare_.pop_back();
    }
    return empty;
  }

  // Works through `rest` after everything queued; false once `work` was.
  bool finish(std::string_view rest) {
    stop();
    if (!failed_ && !rest.empty() && !work_(rest)) failed_ = true;
    return !failed_;
  }

  bool failed() const { return failed_; }

 private:
  static constexpr std::size_t kQueued = 4;

  void loop() {
    for (;;) {
      std::string buf;
      {
        std::unique_lock lock(m_);
        ready_.wait(lock, [&] { return !queue_.empty() || stopping_; });
        if (queue_.empty()) return;
        buf = std::move(queue_.front());
        queue_.pop_front();
      }
      room_.notify_one();
      if (!failed_ && !work_(buf)) failed_ = true;
      buf.clear();
      std::lock_guard lock(m_);
      spare_.push_back(std::move(buf));
    }
  }

  void stop() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(m_);
      stopping_ = true;
    }
    ready_.notify_one();
    thread_.join();
  }

  std::function<bool(std::string_view)> work_;
  std::atomic<bool> failed_{false};
  std::mutex m_;
  std::condition_variable ready_, room_;
  std::deque<std::string> queue_;
  std::vector<std::string> spare_;
  bool stopping_ = false;
  std::thread thread_;
};

// Collects bytes into buffers for a stage.
class Feed {
 public:
  explicit Feed(Stage& stage) : stage_(stage) {}
  void put(std::string_view s) {
    if (buf_.capacity() < kIoChunk) buf_.reserve(kIoChunk + (kIoChunk >> 2));
    buf_.append(s);
    if (buf_.size() >= kIoChunk) buf_ = stage_.pass(std::move(buf_));
  }
  bool finish() {
    const bool ok = stage_.finish(buf_);
    buf_.clear();
    return ok;
  }
  bool failed() const { return stage_.failed(); }

 private:
  Stage& stage_;
  std::string buf_;
};

// The bytes of a save on their way to its file, hashed as they go. Each
// piece written is handed to the disk at once, so the sync at the end has
// little left to wait for.
struct Output {
  explicit Output(platform::File& f)
      : file(f), stage([this](std::string_view s) { return write(s); }), feed(stage) {}
  bool write(std::string_view s) {
    hash.update(s);
    if (!file.write(s.data(), s.size())) return false;
    file.startWriteback(offset, s.size());
    offset += s.size();
    return true;
  }
  platform::File& file;
  ContentHash hash;
  std::uint64_t offset = 0;
  Stage stage;
  Feed feed;
};

// One save's new content, streamed from the request body into a temporary
// file of its own in the stored form. Members arrive in any order and may
// repeat; when they did not come sorted and unique, the finished file is
// written once more in order from the first one.
class SaveFile final : public json::StoredSink {
 public:
  enum class Outcome { Ok, BadKey, NoDir, NoWrite };

  explicit SaveFile(const Place& place) : place_(place) {}
  ~SaveFile() { discard(); }

  void member(const std::string& name) override {
    if (!hasPrefix(name)) badKey_ = true;
    if (!writing() || (!file_ && !open())) return;
    if (!members_.empty() && !(members_.back().name < name)) sorted_ = false;
    put(members_.empty() ? "{" : ",");
    members_.push_back({name, written_, 0});
    scratch_.clear();
    json::appendString(scratch_, name);
    scratch_ += ":\"";
    put(scratch_);
  }

  void value(const char* data, std::size_t size) override {
    if (writing() && file_) put(std::string_view(data, size));
  }

  void memberEnd() override {
    if (!writing() || !file_) return;
    put("\"");
    members_.back().length = written_ - members_.back().offset;
  }

  // After the whole body was read as an object of strings.
  Outcome finish() {
    if (badKey_) return Outcome::BadKey;
    if (!file_ && writing()) open();
    if (noDir_) return Outcome::NoDir;
    if (noWrite_) return Outcome::NoWrite;
    put(members_.empty() ? "{}" : "}");
    drain();
    if (!sorted_) reorder();
    // Flushed before the rename, so a power cut cannot leave a short data
    // file behind the new name.
    if (noWrite_ || !file_->sync() || !file_->close()) return Outcome::NoWrite;
    version_ = out_->hash.hex();
    out_.reset();
    file_.reset();
    return Outcome::Ok;
  }

  const std::string& path() const { return tmp_; }
  const std::string& version() const { return version_; }
  void committed() { tmp_.clear(); }

  void discard() {
    out_.reset();
    file_.reset();
    if (!tmp_.empty()) platform::removeFile(tmp_);
    tmp_.clear();
  }

 private:
  struct Member {
    std::string name;
    std::uint64_t offset, length;
  };

  bool writing() const { return !badKey_ && !noDir_ && !noWrite_; }

  bool open() {
    if (!platform::createDirectories(place_.dir)) {
      noDir_ = true;
      return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = place_.file + ".tmp." + std::to_string(++gSaveCounter);
      if ((file_ = platform::File::createNew(name))) {
        tmp_ = std::move(name);
        out_ = std::make_unique<Output>(*file_);
        return true;
      }
      if (!platform::pathExists(name)) break;  // no clash: the directory refuses
    }
    noWrite_ = true;
    return false;
  }

  void put(std::string_view s) {
    if (noWrite_) return;
    out_->feed.put(s);
    written_ += s.size();
    if (out_->feed.failed()) noWrite_ = true;
  }

  // Everything put so far in the file.
  void drain() {
    if (!noWrite_ && !out_->feed.finish()) noWrite_ = true;
  }

  // Each name once with its last value, in byte order (as std::map sorts).
  void reorder() {
    std::vector<std::size_t> order(members_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return members_[a].name < members_[b].name; });
    const std::string first = tmp_;
    const bool closed = file_->close();
    out_.reset();
    file_.reset();
    tmp_.clear();
    auto in = closed ? platform::File::openRead(first) : nullptr;
    if (!in || !open()) {
      noWrite_ = true;
      platform::removeFile(first);
      return;
    }
    written_ = 0;
    put("{");
    std::string piece;
    bool firstOut = true;
    for (std::size_t k = 0; k < order.size() && !noWrite_; ++k) {
      const Member& m = members_[order[k]];
      if (k + 1 < order.size() && members_[order[k + 1]].name == m.name) continue;  // a later value wins
      if (!firstOut) put(",");
      firstOut = false;
      for (std::uint64_t done = 0; done < m.length && !noWrite_;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kIoChunk, m.length - done));
        piece.resize(n);
        if (!in->readAt(m.offset + done, piece.data(), n)) noWrite_ = true;
        else put(piece);
        done += n;
      }
    }
    put("}");
    drain();
    in.reset();
    platform::removeFile(first);
  }

  const Place& place_;
  std::unique_ptr<platform::File> file_;
  std::unique_ptr<Output> out_;  // declared after file_: gone before it
  std::string tmp_;
  std::string scratch_;
  std::uint64_t written_ = 0;
  std::string version_;
  std::vector<Member> members_;
  bool sorted_ = true;
  bool badKey_ = false;
  bool noDir_ = false;
  bool noWrite_ = false;
};

// The shape check of a read: the streamed reader is the quicker one on the
// stored form, and gives the same verdict on any layout.
bool isSnapshot(std::string_view text) {
  struct Discard final : json::StoredSink {
    void member(const std::string&) override {}
    void value(const char*, std::size_t) override {}
    void memberEnd() override {}
  } discard;
  json::StoredStream reader(discard);
  return reader.feed(text.data(), text.size()) && reader.finish();
}

void getData(const Place& place, Response& res) {
  std::string content;
  platform::FileInfo info;
  bool read;
  {
    std::lock_guard lock(gDataLock);
    read = platform::readFile(place.file, content, &info);
  }
  if (!read) {
    res.setHeader("X-Data-Version", kNoVersion);
    return replyJson(res, "{}");
  }
  Known k = known(info.stamp).value_or(Known{info.stamp, "", -1});
  const bool learnt = k.version.empty() || k.valid < 0;
  if (k.version.empty()) k.version = versionOf(content);
  if (k.valid < 0) k.valid = isSnapshot(content) ? 1 : 0;
  if (learnt) remember(k);
  res.setHeader("X-Data-Version", k.version);
  if (!k.valid) return errorReply(res, 500, "data file is not valid json");
  replyJson(res, std::move(content));
}

// Under the data lock: the base version checked, the outgoing file kept as
// .bak and in the history, the new one renamed into place. The reply is
// written before the lock is released, so replies leave in the order the
// saves took effect.
void commit(const Place& place, SaveFile& save, const std::string* base, Response& res) {
  auto lock = std::make_shared<std::unique_lock<std::mutex>>(gDataLock);
  res.holdUntilSent = lock;
  const Current cur = currentFile(place.file);
  res.setHeader("X-Data-Version", cur.version);
  if (base && *base != cur.version) {
    save.discard();
    return errorReply(res, 409, "data file changed");
  }
  if (save.version() == cur.version) {
    // The same bytes again: .bak and the history keep their generations.
    save.discard();
    res.status = 204;
    return;
  }
  std::string outgoing;
  if (cur.info && cur.info->regular && cur.info->size > 0) outgoing = keepOutgoing(place);
  if (!platform::renameReplace(save.path(), place.file)) {
    if (!outgoing.empty()) platform::removeFile(outgoing);
    save.discard();
    return errorReply(res, 500, "cannot replace data file");
  }
  save.committed();
  if (!outgoing.empty()) {
    keepInHistory(place.history(), outgoing, cur.timeMs(), cur.version, nowMs());
    if (!platform::renameReplace(outgoing, place.file + ".bak")) platform::removeFile(outgoing);
  }
  platform::syncDirectory(place.dir);
  gLastSavedMs = std::max(nowMs(), gLastSavedMs + 1);
  if (auto info = platform::fileInfo(place.file)) remember({info->stamp, save.version(), 1, gLastSavedMs});
  res.setHeader("X-Data-Version", save.version());
  res.status = 204;
}

void postData(const Place& place, Request& req, Response& res) {
  const auto tooLarge = [&] {
    res.closeConnection = true;
    errorReply(res, 413, "body too large");
  };
  if (req.contentLength && *req.contentLength > kDataBodyLimit) return tooLarge();
  SaveFile save(place);
  json::StoredStream reader(save);
  Stage check([&](std::string_view s) { return reader.feed(s.data(), s.size()); });
  Feed body(check);
  std::uint64_t total = 0;
  bool over = false;
  const bool received = req.streamBody && req.streamBody([&](const char* data, std::size_t size) {
    total += size;
    if (total > kDataBodyLimit) return !(over = true);
    body.put(std::string_view(data, size));
    return !body.failed();
  });
  const bool shaped = body.finish() && reader.finish();
  if (over) return tooLarge();
  if (!received || total == 0) return errorReply(res, 400, "empty body");
  if (!shaped) return errorReply(res, 400, "not a json object of strings");
  switch (save.finish()) {
    case SaveFile::Outcome::BadKey: return errorReply(res, 400, "unexpected key");
    case SaveFile::Outcome::NoDir: return errorReply(res, 500, "cannot create data dir");
    case SaveFile::Outcome::NoWrite: return errorReply(res, 500, "cannot write data file");
    case SaveFile::Outcome::Ok: break;
  }
  commit(place, save, req.header("X-Base-Version"), res);
}

void listHistory(const Place& place, Response& res) {
  std::string listing;
  {
    std::lock_guard lock(gDataLock);  // not halfway through a pruning
    listing = historyListing(place.history());
  }
  replyJson(res, std::move(listing));
}

void getHistory(const Place& place, std::string_view name, Response& res) {
  if (!isHistoryName(name)) return errorReply(res, 400, "bad history name");
  std::string content;
  if (!platform::readFile(inDir(place.history(), name), content))
    return errorReply(res, 404, "no such version");
  if (!isSnapshot(content)) return errorReply(res, 500, "data file is not valid json");
  replyJson(res, std::move(content));
}

// What saves leave beside the data file while they run.
bool isSaveLeftover(std::string_view name, std::string_view base) {
  if (name.substr(0, base.size()) != base) return false;
  name.remove_prefix(base.size());
  if (name == ".tmp") return true;  // the one temporary of earlier versions
  for (std::string_view kind : {".tmp.", ".bak.tmp."}) {
    if (name.size() <= kind.size() || name.substr(0, kind.size()) != kind) continue;
    const std::string_view n = name.substr(kind.size());
    return std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; });
  }
  return false;
}

}  // namespace

std::string versionOf(std::string_view bytes) { return ContentHash::of(bytes); }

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
  const Place place = placeOf(dataFilePath());
  if (req.method == "GET") return getData(place, res);
  if (req.method == "POST") return postData(place, req, res);
  errorReply(res, 405, "method not allowed");
}

void handleHistory(Request& req, Response& res) {
  if (req.method != "GET") return errorReply(res, 405, "method not allowed");
  const Place place = placeOf(dataFilePath());
  if (req.query.empty()) return listHistory(place, res);
  constexpr std::string_view kName = "name=";
  const std::string_view q = req.query;
  if (q.substr(0, kName.size()) != kName) return errorReply(res, 400, "bad history name");
  getHistory(place, q.substr(kName.size()), res);
}

void learnDataFile() {
  const Place place = placeOf(dataFilePath());
  std::string content;
  platform::FileInfo info;
  bool read;
  {
    // Read as a GET reads it; worked out outside the lock, so that saves and
    // reads meanwhile never wait for it.
    std::lock_guard lock(gDataLock);
    read = platform::readFile(place.file, content, &info);
  }
  if (!read) return;
  rememberFirst({info.stamp, versionOf(content), isSnapshot(content) ? 1 : 0});
}

void removeStaleSaveFiles() {
  const Place place = placeOf(dataFilePath());
  const std::string base = place.file.substr(place.file.find_last_of(platform::kSeparator == '\\' ? "\\/" : "/") + 1);
  for (const auto& name : platform::listDirectory(place.dir))
    if (isSaveLeftover(name, base)) platform::removeFile(inDir(place.dir, name));
}

}  // namespace fw
