// os.h comes first: windows.h defines macros that clash with some of its names.
#include "platform/os/os.h"

#include "platform/os/win32/runtime_lookup.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>
#include <system_error>
#include <vector>

#include "platform/os/win32/wide.h"

namespace korvalix::os::win32 {

namespace {

namespace fs = std::filesystem;

class Key {
 public:
  Key(HKEY root, const std::wstring& path, REGSAM view) {
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, key_.put()) != ERROR_SUCCESS) key_.reset();
  }
  explicit operator bool() const { return static_cast<bool>(key_); }

  // A REG_SZ value (a REG_EXPAND_SZ one comes expanded); none when missing or of another type.
  std::optional<std::wstring> text(const wchar_t* name) const {
    DWORD size = 0;
    if (RegGetValueW(key_.get(), nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
        ERROR_SUCCESS)
      return std::nullopt;
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
    if (RegGetValueW(key_.get(), nullptr, name, RRF_RT_REG_SZ, nullptr, buffer.data(), &size) !=
        ERROR_SUCCESS)
      return std::nullopt;
    return std::wstring(buffer.data());
  }

  // A policy value as the administrators may store it: text (REG_SZ, or REG_EXPAND_SZ with its
  // environment variables expanded) or a number (REG_DWORD). None for any other type.
  std::optional<WebView2PolicyValue> policy_value(const wchar_t* name) const {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key_.get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    WebView2PolicyValue out;
    if (type == REG_DWORD) {
      DWORD number = 0;
      DWORD bytes = sizeof(number);
      if (RegQueryValueExW(key_.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&number), &bytes) != ERROR_SUCCESS ||
          type != REG_DWORD || bytes != sizeof(number))
        return std::nullopt;
      out.text = std::to_string(number);
      out.number = true;
      return out;
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
    auto stored = text(name);
    if (!stored) return std::nullopt;
    out.text = narrow(*stored);
    return out;
  }

  // Every value: its name and what policy_value makes of it.
  std::vector<std::pair<std::wstring, WebView2PolicyValue>> policy_values() const {
    std::vector<std::pair<std::wstring, WebView2PolicyValue>> out;
    for (DWORD i = 0;; ++i) {
      wchar_t name[16384];
      DWORD length = 16384;
      const LSTATUS r = RegEnumValueW(key_.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr);
      if (r == ERROR_NO_MORE_ITEMS) break;
      if (r != ERROR_SUCCESS) continue;
      if (auto v = policy_value(name)) out.emplace_back(std::wstring(name, length), std::move(*v));
    }
    return out;
  }

 private:
  RegistryKey key_;
};

std::optional<fs::path> known_folder(const KNOWNFOLDERID& id) {
  TaskMemory<wchar_t> path;
  if (FAILED(SHGetKnownFolderPath(id, 0, nullptr, path.put())) || !path) return std::nullopt;
  return fs::path(path.get());
}

std::optional<std::string> env_text(const wchar_t* name) {
  const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n <= 1) return std::nullopt;  // unset or empty
  std::wstring value(n, L'\0');
  const DWORD written = GetEnvironmentVariableW(name, value.data(), n);
  if (written == 0 || written >= n) return std::nullopt;
  value.resize(written);
  return narrow(value);
}

fs::path executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return fs::path(buffer.substr(0, n));
    buffer.resize(buffer.size() * 2);
  }
}

constexpr const wchar_t* POLICY_ROOT = L"Software\\Policies\\Microsoft\\Edge\\WebView2\\";
constexpr const wchar_t* POLICY_KEYS[] = {L"BrowserExecutableFolder", L"UserDataFolder", L"AdditionalBrowserArguments",
                                          L"ChannelSearchKind",       L"ReleaseChannels", L"ReleaseChannelPreference"};

}  // namespace

std::wstring webview2_client_id() {
#ifdef KORVALIX_DEV_BUILD
  wchar_t buffer[64] = {};
  const DWORD n = GetEnvironmentVariableW(L"KORVALIX_WEBVIEW2_CLIENT_ID", buffer, 64);
  if (n > 0 && n < 64) return std::wstring(buffer, n);
#endif
  return WEBVIEW2_CLIENT_ID;
}

WebView2Inputs read_webview2_inputs() {
  WebView2Inputs in;
  const std::optional<fs::path> program_files = known_folder(FOLDERID_ProgramFilesX86);
  const std::optional<fs::path> local = known_folder(FOLDERID_LocalAppData);
  for (const WebView2Channel channel :
       {WebView2Channel::Stable, WebView2Channel::Beta, WebView2Channel::Dev, WebView2Channel::Canary}) {
    const std::wstring id = channel == WebView2Channel::Stable ? webview2_client_id() : widen(webview2_client_id(channel));
    for (const bool machine : {true, false}) {
      const Key key(machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                    std::wstring(machine ? L"SOFTWARE" : L"Software") + L"\\Microsoft\\EdgeUpdate\\Clients\\" + id,
                    machine ? KEY_WOW64_32KEY : 0);
      if (!key) continue;
      WebView2Registration r;
      r.channel = channel;
      r.per_machine = machine;
      r.version = narrow(key.text(L"pv").value_or(L""));
      if (auto l = key.text(L"location"); l && !l->empty()) {
        r.location = fs::path(*l);
      } else if (const auto& base = machine ? program_files : local) {
        r.location = *base / widen(webview2_channel_folder(channel));
      } else {
        continue;
      }
      in.registrations.push_back(std::move(r));
    }
  }

  in.environment.browser_executable_folder = env_text(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
  in.environment.user_data_folder = env_text(L"WEBVIEW2_USER_DATA_FOLDER");
  in.environment.additional_browser_arguments = env_text(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS");
  in.environment.channel_search_kind = env_text(L"WEBVIEW2_CHANNEL_SEARCH_KIND");
  in.environment.release_channels = env_text(L"WEBVIEW2_RELEASE_CHANNELS");
  in.environment.release_channel_preference = env_text(L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE");

  for (const bool machine : {true, false})
    for (const wchar_t* name : POLICY_KEYS) {
      const Key key(machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, std::wstring(POLICY_ROOT) + name, 0);
      if (!key) continue;
      for (auto& [value_name, value] : key.policy_values()) {
        value.per_machine = machine;
        value.key = narrow(name);
        value.name = narrow(value_name);
        in.policies.push_back(std::move(value));
      }
    }

  TaskMemory<wchar_t> aumid;
  if (SUCCEEDED(GetCurrentProcessExplicitAppUserModelID(aumid.put())) && aumid)
    in.app_user_model_id = narrow(aumid.get());
  const fs::path exe = executable_path();
  in.exe_name = narrow(exe.filename().native());
  in.exe_folder = exe.parent_path();
  in.file_exists = [](const fs::path& p) {
    const DWORD attributes = GetFileAttributesW(p.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  };
  return in;
}

std::optional<WebView2Runtime> find_webview2_runtime() {
  const std::optional<WebView2Choice> choice = choose_webview2_runtime(read_webview2_inputs());
  if (!choice) return std::nullopt;
  WebView2Runtime r;
  r.version = widen(choice->version);
  r.client_dll = choice->client_dll;
  r.fixed_version = choice->fixed_version;
  r.user_data_folder = choice->user_data_folder;
  r.additional_browser_arguments = widen(choice->additional_browser_arguments);
  return r;
}

}  // namespace korvalix::os::win32
