// Windows side of the platform layer: wide-character system calls behind
// UTF-8 strings.
#include "platform.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <thread>

namespace fw::platform {

namespace {

// Standard output in binary mode, so the console lines end in a bare line
// feed as on every other system (text mode would write CR LF). Started from
// the desktop there is no standard output at all, and the C runtime must not
// be handed a stream it never opened.
const bool kBinaryStdout = [] {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE || GetFileType(out) == FILE_TYPE_UNKNOWN)
    return false;
  return _setmode(_fileno(stdout), _O_BINARY) != -1;
}();

std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string narrow(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

// Quotes one argument the way CommandLineToArgvW reads it back.
void appendQuoted(std::wstring& cmd, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    cmd += arg;
    return;
  }
  cmd += L'"';
  for (std::size_t i = 0;; ++i) {
    std::size_t slashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++slashes;
    }
    if (i == arg.size()) {
      cmd.append(slashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      cmd.append(slashes * 2 + 1, L'\\');
      cmd += L'"';
    } else {
      cmd.append(slashes, L'\\');
      cmd += arg[i];
    }
  }
  cmd += L'"';
}

}  // namespace

std::optional<std::string> getEnv(const char* name) {
  const std::wstring wname = widen(name);
  std::wstring buf(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(wname.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < buf.size()) {
      buf.resize(n);
      return narrow(buf);
    }
    buf.assign(n, L'\0');  // n counts the terminator when the buffer was short
  }
}

std::optional<std::string> executablePath() {
  std::wstring buf(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  if (n == 0 || n >= buf.size()) return std::nullopt;
  buf.resize(n);
  return narrow(buf);
}

std::string roamingAppDataDir() { return getEnv("AppData").value_or(""); }

bool pathExists(const std::string& path) {
  return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

bool isFile(const std::wstring& path) {
  DWORD attr = GetFileAttributesW(path.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring systemDir(UINT(WINAPI* get)(LPWSTR, UINT)) {
  wchar_t buf[MAX_PATH];
  UINT n = get(buf, MAX_PATH);
  return n == 0 || n >= MAX_PATH ? std::wstring() : std::wstring(buf, n);
}

std::optional<std::wstring> findProgram(const std::wstring& name) {
  if (name.find_first_of(L"\\/:") != std::wstring::npos) {
    if (isFile(name)) return name;
    return std::nullopt;
  }
  std::wstring file = name;
  if (file.size() < 4 || _wcsicmp(file.c_str() + file.size() - 4, L".exe") != 0) file += L".exe";
  // The system's directories, then PATH; never the working directory nor the
  // program's own, where a planted rundll32.exe would be run instead.
  std::vector<std::wstring> dirs = {systemDir(GetSystemDirectoryW), systemDir(GetWindowsDirectoryW)};
  if (auto path = getEnv("PATH")) {
    std::wstring w = widen(*path);
    std::size_t start = 0;
    while (start <= w.size()) {
      std::size_t end = w.find(L';', start);
      if (end == std::wstring::npos) end = w.size();
      std::wstring dir = w.substr(start, end - start);
      if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') dir = dir.substr(1, dir.size() - 2);
      // Only absolute entries: a relative one names the working directory.
      const bool absolute = (dir.size() >= 3 && dir[1] == L':' && (dir[2] == L'\\' || dir[2] == L'/')) ||
                            (dir.size() >= 2 && dir[0] == L'\\' && dir[1] == L'\\');
      if (absolute) dirs.push_back(dir);
      start = end + 1;
    }
  }
  for (std::wstring dir : dirs) {
    if (dir.empty()) continue;
    if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
    if (isFile(dir + file)) return dir + file;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> findOnPath(const std::string& name) {
  auto found = findProgram(widen(name));
  if (!found) return std::nullopt;
  return narrow(*found);
}

bool startDetached(const std::string& program, const std::vector<std::string>& args) {
  auto resolved = findProgram(widen(program));
  if (!resolved) return false;
  std::wstring cmd;
  appendQuoted(cmd, *resolved);
  for (const auto& a : args) {
    cmd += L' ';
    appendQuoted(cmd, widen(a));
  }
  // No handle of ours is inherited and the standard handles are empty: the
  // browser must not hold the host's output open. No console either.
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION pi{};
  BOOL ok = CreateProcessW(resolved->c_str(), cmd.data(), nullptr, nullptr, FALSE,
                           DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &si, &pi);
  if (!ok) return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::int64_t fileTime(const FILETIME& ft) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

FileInfo infoOf(const BY_HANDLE_FILE_INFORMATION& fi) {
  FileInfo info;
  info.regular = !(fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  info.size = (static_cast<std::uint64_t>(fi.nFileSizeHigh) << 32) | fi.nFileSizeLow;
  // 100 ns steps since 1601.
  info.modifiedMs = (fileTime(fi.ftLastWriteTime) - 116444736000000000LL) / 10000;
  info.stamp = {fi.dwVolumeSerialNumber,
                (static_cast<std::uint64_t>(fi.nFileIndexHigh) << 32) | fi.nFileIndexLow, info.size,
                fileTime(fi.ftLastWriteTime), 0};
  return info;
}

HANDLE openForReading(const std::string& path) {
  return CreateFileW(widen(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

bool readFile(const std::string& path, std::string& out, FileInfo* info) {
  HANDLE h = openForReading(path);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION fi;
  if (!GetFileInformationByHandle(h, &fi) || (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(h);
    return false;
  }
  if (info) *info = infoOf(fi);
  out.clear();
  out.reserve(static_cast<std::size_t>(infoOf(fi).size));
  char buf[64 * 1024];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h, buf, sizeof buf, &got, nullptr)) {
      CloseHandle(h);
      return false;
    }
    if (got == 0) break;
    out.append(buf, got);
  }
  CloseHandle(h);
  return true;
}

std::optional<FileInfo> fileInfo(const std::string& path) {
  // Backup semantics open directories too; links are followed.
  HANDLE h = CreateFileW(widen(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION fi;
  const bool ok = GetFileInformationByHandle(h, &fi);
  CloseHandle(h);
  if (!ok) return std::nullopt;
  return infoOf(fi);
}

std::unique_ptr<File> File::openRead(const std::string& path) {
  HANDLE h = openForReading(path);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION fi;
  if (!GetFileInformationByHandle(h, &fi) || (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(h);
    return nullptr;
  }
  return std::unique_ptr<File>(new File(reinterpret_cast<std::intptr_t>(h)));
}

std::unique_ptr<File> File::createNew(const std::string& path) {
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                         nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  return std::unique_ptr<File>(new File(reinterpret_cast<std::intptr_t>(h)));
}

File::~File() { close(); }

bool File::info(FileInfo& out) {
  BY_HANDLE_FILE_INFORMATION fi;
  if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle_), &fi)) return false;
  out = infoOf(fi);
  return true;
}

bool File::read(char* data, std::size_t size, std::size_t& got) {
  DWORD n = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 30));
  const bool ok = ReadFile(reinterpret_cast<HANDLE>(handle_), data, want, &n, nullptr);
  got = ok ? n : 0;
  return ok;
}

bool File::readAt(std::uint64_t offset, char* data, std::size_t size) {
  while (size > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 30));
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), data, want, &n, &at) || n == 0) return false;
    data += n;
    size -= n;
    offset += n;
  }
  return true;
}

bool File::write(const char* data, std::size_t size) {
  while (size > 0) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 30));
    if (!WriteFile(reinterpret_cast<HANDLE>(handle_), data, want, &n, nullptr) || n == 0) return false;
    data += n;
    size -= n;
  }
  return true;
}

void File::startWriteback(std::uint64_t, std::uint64_t) {}

bool File::sync() { return FlushFileBuffers(reinterpret_cast<HANDLE>(handle_)) != 0; }

bool File::close() {
  if (handle_ == reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE)) return true;
  const bool ok = CloseHandle(reinterpret_cast<HANDLE>(handle_)) != 0;
  handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
  return ok;
}

bool copyFile(const std::string& from, const std::string& to) {
  if (CopyFileW(widen(from).c_str(), widen(to).c_str(), TRUE)) return true;
  if (GetLastError() != ERROR_FILE_EXISTS) DeleteFileW(widen(to).c_str());
  return false;
}

std::vector<std::string> listDirectory(const std::string& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(widen((dir.empty() ? std::string(".") : dir) + "\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = narrow(fd.cFileName);
    if (name != "." && name != "..") names.push_back(std::move(name));
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return names;
}

std::string resolveLinks(const std::string& path) {
  const std::wstring w = widen(path);
  DWORD attr = GetFileAttributesW(w.c_str());
  if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_REPARSE_POINT)) return path;
  // Opening follows the link to its end; a link to nothing stays as it is.
  HANDLE h = CreateFileW(w.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return path;
  std::wstring buf(32768, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  CloseHandle(h);
  if (n == 0 || n >= buf.size()) return path;
  buf.resize(n);
  if (buf.rfind(L"\\\\?\\UNC\\", 0) == 0) buf = L"\\\\" + buf.substr(8);
  else if (buf.rfind(L"\\\\?\\", 0) == 0) buf = buf.substr(4);
  return narrow(buf);
}

void raiseOpenFileLimit() {}

bool localTime(std::int64_t seconds, std::tm& out) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  return localtime_s(&out, &t) == 0;
}

bool hardLink(const std::string& target, const std::string& link) {
  return CreateHardLinkW(widen(link).c_str(), widen(target).c_str(), nullptr) != 0;
}

bool removeFile(const std::string& path) {
  if (DeleteFileW(widen(path).c_str())) return true;
  DWORD err = GetLastError();
  return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
}

bool renameReplace(const std::string& from, const std::string& to) {
  const std::wstring wfrom = widen(from), wto = widen(to);
  // A virus scanner or indexer that has just opened the new file holds it
  // briefly; a few short retries ride that out.
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(wfrom.c_str(), wto.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return true;
    DWORD err = GetLastError();
    if (attempt == 4 || (err != ERROR_SHARING_VIOLATION && err != ERROR_LOCK_VIOLATION))
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void syncDirectory(const std::string&) {}  // MOVEFILE_WRITE_THROUGH covers it

bool createDirectories(const std::string& dir) {
  if (dir.empty()) return true;
  std::wstring w = widen(dir);
  DWORD attr = GetFileAttributesW(w.c_str());
  if (attr != INVALID_FILE_ATTRIBUTES) return (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
  auto cut = dir.find_last_of("\\/");
  if (cut != std::string::npos && cut > 0 && dir[cut - 1] != ':' &&
      !createDirectories(dir.substr(0, cut)))
    return false;
  if (CreateDirectoryW(w.c_str(), nullptr)) return true;
  attr = GetFileAttributesW(w.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

std::string gbkToUtf8(std::string_view gbk) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  if (gbk.empty()) return {};
  // Most strings decode whole; only a string with a bad sequence goes
  // character by character.
  if (int n = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, gbk.data(),
                                  static_cast<int>(gbk.size()), nullptr, 0);
      n > 0) {
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, gbk.data(), static_cast<int>(gbk.size()),
                        w.data(), n);
    return narrow(w);
  }
  std::string out;
  std::size_t i = 0;
  while (i < gbk.size()) {
    unsigned char c = static_cast<unsigned char>(gbk[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // Code page 936: 0x80 alone, or a lead byte 0x81-0xFE with one trail byte.
    std::size_t len = (c >= 0x81 && c <= 0xFE && i + 1 < gbk.size()) ? 2 : 1;
    wchar_t w[2];
    int n = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, gbk.data() + i,
                                static_cast<int>(len), w, 2);
    if (n > 0) {
      out += narrow(std::wstring(w, static_cast<std::size_t>(n)));
      i += len;
    } else {
      out += kReplacement;
      ++i;
    }
  }
  return out;
}

}  // namespace fw::platform
