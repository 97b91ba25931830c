// os.h comes first: windows.h defines macros that clash with some of its names.
#include "platform/os/os.h"

#include "platform/os/win32/webview2_runtime.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <system_error>
#include <vector>

#include "platform/os/win32/wide.h"

namespace korvalix::os::win32 {

namespace {

namespace fs = std::filesystem;

class Key {
 public:
  Key(HKEY root, const std::wstring& path, REGSAM view) {
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  explicit operator bool() const { return key_ != nullptr; }

  // A REG_SZ value (a REG_EXPAND_SZ one comes expanded); none when missing or of another type.
  std::optional<std::wstring> text(const wchar_t* name) const {
    DWORD size = 0;
    if (RegGetValueW(key_, nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
        ERROR_SUCCESS)
      return std::nullopt;
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
    if (RegGetValueW(key_, nullptr, name, RRF_RT_REG_SZ, nullptr, buffer.data(), &size) !=
        ERROR_SUCCESS)
      return std::nullopt;
    return std::wstring(buffer.data());
  }

 private:
  HKEY key_ = nullptr;
};

std::optional<fs::path> known_folder(const KNOWNFOLDERID& id) {
  PWSTR path = nullptr;
  std::optional<fs::path> out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path) out = fs::path(path);
  CoTaskMemFree(path);
  return out;
}

struct Registration {
  HKEY root;
  const wchar_t* clients_key;
  REGSAM view;
  const KNOWNFOLDERID* default_base;  // the scope's standard install folder, when "location" is absent
};

std::optional<WebView2Runtime> runtime_of(const Registration& r, const std::wstring& client_id) {
  const Key key(r.root, std::wstring(r.clients_key) + L"\\" + client_id, r.view);
  if (!key) return std::nullopt;
  const std::optional<std::wstring> version = key.text(L"pv");
  if (!version || version->empty() || *version == L"0.0.0.0") return std::nullopt;
  std::optional<fs::path> location;
  if (auto l = key.text(L"location"); l && !l->empty()) {
    location = fs::path(*l);
  } else if (auto base = known_folder(*r.default_base)) {
    location = *base / L"Microsoft" / L"EdgeWebView" / L"Application";
  }
  if (!location) return std::nullopt;
  fs::path dll = *location / *version / L"EBWebView" / L"x64" / WEBVIEW2_CLIENT_DLL;
  std::error_code ec;
  if (!fs::is_regular_file(dll, ec)) return std::nullopt;
  return WebView2Runtime{*version, std::move(dll)};
}

}  // namespace

std::wstring webview2_client_id() {
#ifdef KORVALIX_DEV_BUILD
  wchar_t buffer[64] = {};
  const DWORD n = GetEnvironmentVariableW(L"KORVALIX_WEBVIEW2_CLIENT_ID", buffer, 64);
  if (n > 0 && n < 64) return std::wstring(buffer, n);
#endif
  return WEBVIEW2_CLIENT_ID;
}

std::optional<WebView2Runtime> find_webview2_runtime() {
  const std::wstring id = webview2_client_id();
  const Registration registrations[] = {
      {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients", KEY_WOW64_32KEY, &FOLDERID_ProgramFilesX86},
      {HKEY_CURRENT_USER, L"Software\\Microsoft\\EdgeUpdate\\Clients", 0, &FOLDERID_LocalAppData},
  };
  for (const Registration& r : registrations)
    if (auto runtime = runtime_of(r, id)) return runtime;
  return std::nullopt;
}

}  // namespace korvalix::os::win32
