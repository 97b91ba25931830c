#pragma once
// Helpers of the Windows suite: temporary folders, fixture programs, environment, raw registry.
#include "platform/os/os.h"

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace korvalix::wintest {

// A fresh folder under the temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  explicit TempDir(std::wstring_view label = L"korvalix test");
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::wstring_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A file built beside the suite (the app stub, the NSIS setup).
std::filesystem::path fixture(std::wstring_view name);

// Sets an environment variable of this process (inherited by children) until the end of the scope.
class ScopedEnv {
 public:
  ScopedEnv(const wchar_t* name, const std::wstring& value);
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv();

 private:
  std::wstring name_;
  std::optional<std::wstring> old_;
};

void write_file(const std::filesystem::path& p, std::string_view bytes);
std::optional<std::string> read_file(const std::filesystem::path& p);
// A file written by the app stub: UTF-16 text.
std::optional<std::wstring> read_utf16_file(const std::filesystem::path& p);

// Where the web-view runtime's installs are listed by client id (under the user's or the machine's hive).
inline const std::wstring kEdgeUpdateClients = L"Software\\Microsoft\\EdgeUpdate\\Clients\\";

// Sets a value of any type under HKEY_CURRENT_USER with the raw API.
void set_raw_value(const std::wstring& key, const wchar_t* name, DWORD type, const void* data, DWORD size);
bool key_exists(const std::wstring& key);
std::optional<std::wstring> raw_sz(const std::wstring& key, const wchar_t* name);

// True when the process ends within the given milliseconds (or is already gone).
bool wait_process_gone(std::uint32_t pid, DWORD ms);
bool process_running(std::uint32_t pid);

// Waits until the file exists, up to the given milliseconds.
bool wait_for_file(const std::filesystem::path& p, DWORD ms);

}  // namespace korvalix::wintest
