#pragma once
// Where the WebView2 runtime is, found the way the WebView2 loader finds it (platform/runtime_choice.h):
// the EdgeUpdate client registrations of the runtime and of Edge's preview channels, per machine
// (32-bit registry view) and per user, the WEBVIEW2_* environment overrides and the administrators'
// policy values. This lookup is both the runtime check and our loader's first step.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/runtime_choice.h"

namespace korvalix::os::win32 {

inline constexpr const wchar_t* WEBVIEW2_CLIENT_ID = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr const wchar_t* WEBVIEW2_CLIENT_DLL = L"EmbeddedBrowserWebView.dll";

struct WebView2Runtime {
  std::wstring version;              // "120.0.2210.144"; empty for a fixed version
  std::filesystem::path client_dll;  // ...\EBWebView\x64\EmbeddedBrowserWebView.dll
  bool fixed_version = false;
  std::optional<std::filesystem::path> user_data_folder;  // an override of the program's own
  std::wstring additional_browser_arguments;
};

// The client id read for the stable channel: the runtime's own; a development build lets
// KORVALIX_WEBVIEW2_CLIENT_ID name another (a stand-in registered the way the runtime is).
std::wstring webview2_client_id();

// Everything the choice is made from, read from this machine, process and environment.
WebView2Inputs read_webview2_inputs();

// The runtime the loader would start; none when no usable runtime is installed.
std::optional<WebView2Runtime> find_webview2_runtime();

}  // namespace korvalix::os::win32
