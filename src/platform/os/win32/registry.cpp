// The registry primitives, all relative to HKEY_CURRENT_USER.
// os.h comes first: windows.h defines macros that clash with some of its names.
#include "platform/os/os.h"

#include <windows.h>

#include <vector>

#include "platform/os/win32/wide.h"

namespace korvalix::os {

using win32::widen;

namespace {

// A null pointer selects the key's default value.
const wchar_t* value_name(const std::optional<std::wstring>& name) { return name ? name->c_str() : nullptr; }

std::optional<std::wstring> widen_name(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  return widen(*name);
}

}  // namespace

std::optional<std::string> reg_get_sz(std::string_view key, const std::optional<std::string>& name) {
  const std::wstring wkey = widen(key);
  const auto wname = widen_name(name);
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, wkey.c_str(), value_name(wname), RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
          ERROR_SUCCESS ||
      size == 0)
    return std::nullopt;
  // A value that grew since the size query fails the second call and counts as missing.
  std::vector<wchar_t> buffer((size + 1) / 2, L'\0');
  if (RegGetValueW(HKEY_CURRENT_USER, wkey.c_str(), value_name(wname), RRF_RT_REG_SZ, nullptr, buffer.data(),
                   &size) != ERROR_SUCCESS)
    return std::nullopt;
  std::wstring_view text(buffer.data(), buffer.size());
  if (const auto nul = text.find(L'\0'); nul != std::wstring_view::npos) text = text.substr(0, nul);
  return win32::narrow(text);
}

std::expected<void, Status> reg_set_sz(std::string_view key, const std::optional<std::string>& name,
                                       std::string_view data) {
  const std::wstring wkey = widen(key);
  const auto wname = widen_name(name);
  const std::wstring wdata = widen(data);
  const LSTATUS status =
      RegSetKeyValueW(HKEY_CURRENT_USER, wkey.c_str(), value_name(wname), REG_SZ, wdata.c_str(),
                      static_cast<DWORD>((wdata.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS) return std::unexpected(static_cast<Status>(status));
  return {};
}

std::expected<void, Status> reg_set_binary(std::string_view key, const std::optional<std::string>& name,
                                           std::span<const std::uint8_t> data) {
  const std::wstring wkey = widen(key);
  const auto wname = widen_name(name);
  const LSTATUS status = RegSetKeyValueW(HKEY_CURRENT_USER, wkey.c_str(), value_name(wname), REG_BINARY,
                                         data.data(), static_cast<DWORD>(data.size()));
  if (status != ERROR_SUCCESS) return std::unexpected(static_cast<Status>(status));
  return {};
}

bool reg_key_opens_for_write(std::string_view key) {
  win32::RegistryKey handle;
  return RegOpenKeyExW(HKEY_CURRENT_USER, widen(key).c_str(), 0, KEY_SET_VALUE, handle.put()) == ERROR_SUCCESS;
}

void reg_delete_tree(std::string_view key) { RegDeleteTreeW(HKEY_CURRENT_USER, widen(key).c_str()); }

}  // namespace korvalix::os
