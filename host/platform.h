// The few operating-system services the host needs, one implementation per
// system: environment, own path, files, directories, detached processes.
// Paths and texts are UTF-8 on every system.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw::platform {

#ifdef _WIN32
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

// The variable's value; nullopt when unset.
std::optional<std::string> getEnv(const char* name);

// The running executable's own file, when the system can tell.
std::optional<std::string> executablePath();

// The user's roaming application-data directory (empty when unknown).
std::string roamingAppDataDir();

// True when the path's file status can be read.
bool pathExists(const std::string& path);

// Finds a program name on the search path (full path, or nullopt).
std::optional<std::string> findOnPath(const std::string& name);

// Starts `program` (a path, or a name looked up on the search path) with the
// arguments, detached: no standard streams of ours, never waited for, no
// zombie left. True when the program was started.
bool startDetached(const std::string& program, const std::vector<std::string>& args);

// One state of a file: any write to it or replacement of it gives another.
struct FileStamp {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t modified = 0, changed = 0;  // in the system's own units
  bool operator==(const FileStamp&) const = default;
};

struct FileInfo {
  bool regular = false;  // a plain file (not a directory or a device)
  std::uint64_t size = 0;
  std::int64_t modifiedMs = 0;  // last write, milliseconds since 1970 (UTC)
  FileStamp stamp;
};

// Whole-file read; false when the file cannot be read (absent, a directory,
// refused). `info`, when given, describes the very file that was read.
bool readFile(const std::string& path, std::string& out, FileInfo* info = nullptr);

// Status of the file at `path`, links followed; nullopt when there is none.
std::optional<FileInfo> fileInfo(const std::string& path);

// An open file, closed with the object. Reads and writes are whole or fail.
class File {
 public:
  // An existing plain file, for reading; nullptr when it cannot be opened.
  static std::unique_ptr<File> openRead(const std::string& path);
  // A new file for writing (mode 0644); nullptr when the name exists or the
  // file cannot be created, so a write never reaches another file's bytes.
  static std::unique_ptr<File> createNew(const std::string& path);
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Status of this very file.
  bool info(FileInfo& out);
  // Reads up to `size` bytes at the current position (`got` 0 at the end).
  bool read(char* data, std::size_t size, std::size_t& got);
  // Reads exactly `size` bytes at `offset`.
  bool readAt(std::uint64_t offset, char* data, std::size_t size);
  bool write(const char* data, std::size_t size);
  // Starts writing a range already written to the disk, so that the sync
  // at the end has less left to wait for (where the system offers it).
  void startWriteback(std::uint64_t offset, std::uint64_t size);
  // Flushes the written bytes to the disk.
  bool sync();
  // Closes now; false when the system reports a failed write at closing.
  bool close();

 private:
  explicit File(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
};

// Copies a file to a name that must not exist yet; nothing is left behind
// when it fails.
bool copyFile(const std::string& from, const std::string& to);

// The names in a directory ("." and ".." left out); empty when unreadable.
std::vector<std::string> listDirectory(const std::string& dir);

// Where a symbolic link at `path` ends, following links to links (the file
// there need not exist yet); `path` itself when it is not a link.
std::string resolveLinks(const std::string& path);

// Raises the soft limit on open files to the hard limit, so idle connections
// cannot starve new ones (nothing to do on Windows).
void raiseOpenFileLimit();

// Local calendar time of a moment given in seconds since 1970.
bool localTime(std::int64_t seconds, std::tm& out);

// Makes `link` a second name of the file `target` (a hard link). False where
// the file system has none; `link` must not exist.
bool hardLink(const std::string& target, const std::string& link);

// Removes a file; true when it is gone.
bool removeFile(const std::string& path);

// Renames `from` over `to`, replacing it.
bool renameReplace(const std::string& from, const std::string& to);

// Flushes a directory's entries to disk (after a rename), where that exists.
void syncDirectory(const std::string& dir);

// Creates the directory and its missing parents (mode 0755).
bool createDirectories(const std::string& dir);

// GBK (code page 936) bytes as UTF-8; each byte sequence that does not
// decode becomes U+FFFD.
std::string gbkToUtf8(std::string_view gbk);

}  // namespace fw::platform
