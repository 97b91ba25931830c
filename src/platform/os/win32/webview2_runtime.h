#pragma once
// Where the installed WebView2 runtime is: its EdgeUpdate client registration (per machine in the
// 32-bit registry view, then per user) names its version and folder; the runtime's client library
// lies in that version's folder. This lookup is both the runtime check and our loader's first step.
#include <filesystem>
#include <optional>
#include <string>

namespace korvalix::os::win32 {

inline constexpr const wchar_t* WEBVIEW2_CLIENT_ID = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr const wchar_t* WEBVIEW2_CLIENT_DLL = L"EmbeddedBrowserWebView.dll";

struct WebView2Runtime {
  std::wstring version;              // "120.0.2210.144"
  std::filesystem::path client_dll;  // <location>\<version>\EBWebView\x64\EmbeddedBrowserWebView.dll
};

// The client id the lookup uses: the runtime's own; a development build lets
// KORVALIX_WEBVIEW2_CLIENT_ID name another (a stand-in registered the way the runtime is).
std::wstring webview2_client_id();

// The first registration with a real version ("pv" neither empty nor 0.0.0.0) whose client
// library exists; none when the runtime is not installed.
std::optional<WebView2Runtime> find_webview2_runtime();

}  // namespace korvalix::os::win32
