#pragma once
// Which WebView2 runtime the loader takes: the installed channels in their search order, the
// environment's and the administrators' overrides, and the SDK's minimum version, as the SDK's own
// documentation (WebView2.idl) describes the loader. Pure: the Windows side reads the registry, the
// environment and the file system into WebView2Inputs.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvalix {

// The release channels, numbered as the idl numbers them for WEBVIEW2_RELEASE_CHANNELS.
enum class WebView2Channel : std::uint8_t { Stable = 0, Beta = 1, Dev = 2, Canary = 3 };

// The EdgeUpdate client id under which a channel registers, and the folder it installs into below
// Program Files (x86) or the user's local application data when its registration names none.
std::string_view webview2_client_id(WebView2Channel channel);
std::string_view webview2_channel_folder(WebView2Channel channel);

// The oldest runtime this SDK works with; an older registration is passed over.
inline constexpr std::string_view WEBVIEW2_MINIMUM_VERSION = "86.0.616.0";

// One client registration as read (EdgeUpdate\Clients\<id>: "pv", and "location" or the default).
struct WebView2Registration {
  WebView2Channel channel = WebView2Channel::Stable;
  bool per_machine = false;
  std::string version;
  std::filesystem::path location;  // holds <version>\EBWebView\x64\EmbeddedBrowserWebView.dll
};

// The overrides of one source, by their names without prefix (environment: WEBVIEW2_<NAME>;
// policy: the key Software\Policies\Microsoft\Edge\WebView2\<Name>).
struct WebView2Overrides {
  std::optional<std::string> browser_executable_folder;
  std::optional<std::string> user_data_folder;
  std::optional<std::string> additional_browser_arguments;
  std::optional<std::string> channel_search_kind;
  std::optional<std::string> release_channels;
  std::optional<std::string> release_channel_preference;  // the older name of channel_search_kind
  bool any() const;
};

// One value under the policy keys: HKLM or HKCU, the key's last part ("BrowserExecutableFolder"),
// the value's name (an AppUserModelID, an executable's file name or "*") and its text. A value
// stored as a number (REG_DWORD, as the channel search kind is documented) comes as its decimal
// text with `number` set; a number names no folder and no arguments, only a channel setting.
struct WebView2PolicyValue {
  bool per_machine = false;
  std::string key;
  std::string name;
  std::string text;
  bool number = false;
};

struct WebView2Inputs {
  std::vector<WebView2Registration> registrations;
  WebView2Overrides environment;
  std::vector<WebView2PolicyValue> policies;
  std::optional<std::string> app_user_model_id;  // of the process, when it set one
  std::string exe_name;                          // "KorvalixSetup.exe"
  std::filesystem::path exe_folder;              // what relative folders are relative to
  std::function<bool(const std::filesystem::path&)> file_exists;
};

struct WebView2Choice {
  std::filesystem::path client_dll;
  bool fixed_version = false;  // from a browser executable folder, not an installed channel
  std::optional<WebView2Channel> channel;
  std::string version;  // the registration's; empty for a fixed version
  std::optional<std::filesystem::path> user_data_folder;  // replaces the program's own
  std::string additional_browser_arguments;              // appended to the program's own (none)
};

// The policy values that apply to this program: HKLM before HKCU, and under each the program's
// AppUserModelID, then its file name, then "*" ("*" never for the user data folder).
WebView2Overrides webview2_policy_overrides(const WebView2Inputs& in);

// The runtime the loader would start, or none (the runtime counts as missing).
std::optional<WebView2Choice> choose_webview2_runtime(const WebView2Inputs& in);

}  // namespace korvalix
