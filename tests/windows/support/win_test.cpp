#include "support/win_test.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace korvalix::wintest {

TempDir::TempDir(std::wstring_view label) {
  wchar_t base[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, base);
  static std::atomic<unsigned> counter{0};
  path_ = std::filesystem::path(std::wstring(base, n)) /
          (std::wstring(label) + L" " + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter++));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path fixture(std::wstring_view name) {
  auto self = os::current_executable();
  return self ? self->parent_path() / name : std::filesystem::path(name);
}

ScopedEnv::ScopedEnv(const wchar_t* name, const std::wstring& value) : name_(name) {
  std::vector<wchar_t> buf(32768);
  if (GetEnvironmentVariableW(name, buf.data(), static_cast<DWORD>(buf.size())) > 0) old_ = buf.data();
  SetEnvironmentVariableW(name, value.c_str());
}

ScopedEnv::~ScopedEnv() { SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr); }

void write_file(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::optional<std::string> read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return std::nullopt;
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::optional<std::wstring> read_utf16_file(const std::filesystem::path& p) {
  auto bytes = read_file(p);
  if (!bytes) return std::nullopt;
  std::wstring out(bytes->size() / 2, L'\0');
  std::memcpy(out.data(), bytes->data(), out.size() * 2);
  return out;
}

void set_raw_value(const std::wstring& key, const wchar_t* name, DWORD type, const void* data, DWORD size) {
  RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name, type, data, size);
}

bool key_exists(const std::wstring& key) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

std::optional<std::wstring> raw_sz(const std::wstring& key, const wchar_t* name) {
  wchar_t buf[2048];
  DWORD size = sizeof(buf);
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return std::wstring(buf);
}

bool wait_process_gone(std::uint32_t pid, DWORD ms) {
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (!h) return true;
  const bool gone = WaitForSingleObject(h, ms) == WAIT_OBJECT_0;
  CloseHandle(h);
  return gone;
}

bool process_running(std::uint32_t pid) { return !wait_process_gone(pid, 0); }

bool wait_for_file(const std::filesystem::path& p, DWORD ms) {
  for (DWORD waited = 0;; waited += 50) {
    if (GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    if (waited >= ms) return false;
    Sleep(50);
  }
}

}  // namespace korvalix::wintest
