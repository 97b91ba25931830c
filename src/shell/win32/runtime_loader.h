#pragma once
// Our WebView2 loader: finds the installed runtime (os::win32::find_webview2_runtime), loads its
// client library and creates the environment through the library's creation export. No loader DLL
// has to sit beside the program, which is copied alone.
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

#include "shell/win32/com.h"

namespace korvalix::win32 {

// How long the runtime may take to hand back the environment.
inline constexpr std::chrono::seconds ENVIRONMENT_TIMEOUT{60};

// Creates the environment on the calling thread (a single-threaded apartment), pumping its
// messages until the runtime answers. The error is a description for the fatal message.
std::expected<ComPtr<ICoreWebView2Environment>, std::string> create_webview2_environment(
    const std::filesystem::path& user_data_folder);

}  // namespace korvalix::win32
