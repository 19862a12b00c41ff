// A stand-in for a browser (or rundll32) under wine: appends one line, its
// own full path and its arguments as Windows parsed them, to the UTF-8 log
// named by STAND_IN_LOG, then ends.
#include <windows.h>

#include <shellapi.h>

#include <string>

static std::string utf8(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

int wmain() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::string line = utf8(std::wstring(self, n).c_str());
  for (int i = 1; i < argc; ++i) line += " " + utf8(argv[i]);
  line += "\n";

  wchar_t log[1024];
  if (!GetEnvironmentVariableW(L"STAND_IN_LOG", log, 1024)) return 2;
  HANDLE h = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 3;
  DWORD wrote = 0;
  WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &wrote, nullptr);
  CloseHandle(h);
  return 0;
}
