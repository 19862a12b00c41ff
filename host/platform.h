// The few operating-system services the host needs, one implementation per
// system: environment, own path, files, directories, detached processes.
// Paths and texts are UTF-8 on every system.
#pragma once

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

// Whole-file read; false when the file cannot be read (absent, a directory,
// refused).
bool readFile(const std::string& path, std::string& out);

// Creates or truncates `path` (mode 0644 where modes exist), writes `data`
// completely and, when `durable`, flushes it to the disk before closing.
bool writeFile(const std::string& path, const std::string& data, bool durable);

// True when `path` is a regular file that can be opened for reading and
// holds at least one byte.
bool isReadableNonEmptyFile(const std::string& path);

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
