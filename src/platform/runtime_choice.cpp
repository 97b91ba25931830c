#include "platform/runtime_choice.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace korvalix {
namespace {

namespace fs = std::filesystem;

constexpr std::array<WebView2Channel, 4> MOST_STABLE_FIRST = {WebView2Channel::Stable, WebView2Channel::Beta,
                                                             WebView2Channel::Dev, WebView2Channel::Canary};

std::optional<std::array<std::uint32_t, 4>> parse_version(std::string_view text) {
  std::array<std::uint32_t, 4> parts{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parts[i]);
    if (ec != std::errc() || end == text.data()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    if (i + 1 < parts.size()) {
      if (!text.starts_with('.')) return std::nullopt;
      text.remove_prefix(1);
    }
  }
  if (!text.empty()) return std::nullopt;
  return parts;
}

fs::path path_of(std::string_view utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// A folder given relative to the program is relative to its executable's folder.
fs::path anchored(const std::string& text, const fs::path& exe_folder) {
  const fs::path p = path_of(text);
  return p.is_absolute() ? p : exe_folder / p;
}

fs::path client_dll_below(const fs::path& folder) {
  return folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll";
}

// WebView2.idl, ICoreWebView2EnvironmentOptions7::put_ReleaseChannels: a comma-separated list of
// channel numbers, "any invalid entry" counting as Stable. No override: every channel.
std::array<bool, 4> searched_channels(const std::optional<std::string>& list) {
  if (!list) return {true, true, true, true};
  std::array<bool, 4> on{};
  std::string_view rest = *list;
  for (;;) {
    const std::size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    unsigned n = 0;
    const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), n);
    on[ec == std::errc() && end == item.data() + item.size() && n < 4 ? n : 0] = true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return on;
}

}  // namespace

std::string_view webview2_client_id(WebView2Channel channel) {
  // The EdgeUpdate client ids of the WebView2 Runtime and of Edge's Beta, Dev and Canary channels
  // (Microsoft Edge update policies, "Install{…}" values; the runtime's also in "Distribute your app
  // and the WebView2 Runtime", detecting an installed runtime).
  switch (channel) {
    case WebView2Channel::Stable: return "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
    case WebView2Channel::Beta: return "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
    case WebView2Channel::Dev: return "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}";
    case WebView2Channel::Canary: return "{65C35B14-6C1D-4122-AC46-7148CC9D6497}";
  }
  return {};
}

std::string_view webview2_channel_folder(WebView2Channel channel) {
  switch (channel) {
    case WebView2Channel::Stable: return "Microsoft\\EdgeWebView\\Application";
    case WebView2Channel::Beta: return "Microsoft\\Edge Beta\\Application";
    case WebView2Channel::Dev: return "Microsoft\\Edge Dev\\Application";
    case WebView2Channel::Canary: return "Microsoft\\Edge SxS\\Application";
  }
  return {};
}

bool WebView2Overrides::any() const {
  return browser_executable_folder || user_data_folder || additional_browser_arguments || channel_search_kind ||
         release_channels || release_channel_preference;
}

WebView2Overrides webview2_policy_overrides(const WebView2Inputs& in) {
  // WebView2.idl, CreateCoreWebView2EnvironmentWithOptions: "First verify with Root as HKLM and then
  // HKCU. AppId is first set to the Application User Model ID of the process, then ... the compiled
  // code name of the process, or if that is not a registry key then *", and "*" "cannot be used for
  // the userDataFolder option".
  auto find = [&](std::string_view key, bool star, bool numbers) -> std::optional<std::string> {
    std::vector<std::string> names;
    if (in.app_user_model_id) names.push_back(lower_ascii(*in.app_user_model_id));
    names.push_back(lower_ascii(in.exe_name));
    if (star) names.push_back("*");
    for (const bool machine : {true, false})
      for (const std::string& name : names)
        for (const WebView2PolicyValue& v : in.policies)
          if (v.per_machine == machine && lower_ascii(v.key) == lower_ascii(std::string(key)) &&
              lower_ascii(v.name) == name && !v.text.empty() && (numbers || !v.number))
            return v.text;
    return std::nullopt;
  };
  WebView2Overrides o;
  o.browser_executable_folder = find("BrowserExecutableFolder", true, false);
  o.user_data_folder = find("UserDataFolder", false, false);
  o.additional_browser_arguments = find("AdditionalBrowserArguments", true, false);
  o.channel_search_kind = find("ChannelSearchKind", true, true);
  o.release_channels = find("ReleaseChannels", true, true);
  o.release_channel_preference = find("ReleaseChannelPreference", true, true);
  return o;
}

std::optional<WebView2Choice> choose_webview2_runtime(const WebView2Inputs& in) {
  // WebView2.idl, CreateCoreWebView2EnvironmentWithOptions: the environment variables are verified
  // first; "If none of those environment variables exist, then the registry is examined next."
  const WebView2Overrides o = in.environment.any() ? in.environment : webview2_policy_overrides(in);

  WebView2Choice choice;
  // Same section: the user data folder is replaced, the additional arguments appended; a relative
  // user data folder is "relative to the compiled code for the current process".
  if (o.user_data_folder) choice.user_data_folder = anchored(*o.user_data_folder, in.exe_folder);
  if (o.additional_browser_arguments) choice.additional_browser_arguments = *o.additional_browser_arguments;

  // Same section: a browser executable folder is a fixed version, relative to the application's
  // executable when not absolute; one under \Edge\Application\ fails (ERROR_NOT_SUPPORTED). It
  // "takes precedence, regardless of" the release channels (put_ReleaseChannels).
  if (o.browser_executable_folder) {
    std::string text = lower_ascii(*o.browser_executable_folder);
    std::replace(text.begin(), text.end(), '/', '\\');
    if (!text.ends_with('\\')) text += '\\';
    if (text.find("\\edge\\application\\") != std::string::npos) return std::nullopt;
    choice.client_dll = client_dll_below(anchored(*o.browser_executable_folder, in.exe_folder));
    if (!in.file_exists(choice.client_dll)) return std::nullopt;
    choice.fixed_version = true;
    return choice;
  }

  // Same section and ICoreWebView2EnvironmentOptions7: the WebView2 Runtime, Beta, Dev, Canary;
  // reversed when the channel search kind (formerly the release channel preference) is "1"; only
  // the channels of the release channel list when there is one.
  std::vector<WebView2Channel> order(MOST_STABLE_FIRST.begin(), MOST_STABLE_FIRST.end());
  const std::optional<std::string>& kind = o.channel_search_kind ? o.channel_search_kind : o.release_channel_preference;
  if (kind && *kind == "1") std::reverse(order.begin(), order.end());
  const std::array<bool, 4> searched = searched_channels(o.release_channels);

  const auto minimum = parse_version(WEBVIEW2_MINIMUM_VERSION);
  for (const WebView2Channel channel : order) {
    if (!searched[static_cast<std::size_t>(channel)]) continue;
    // Same section: "first at the machine level, and then per user".
    for (const bool machine : {true, false}) {
      for (const WebView2Registration& r : in.registrations) {
        if (r.channel != channel || r.per_machine != machine) continue;
        // A version that does not parse, 0.0.0.0 (an unfinished install) or one older than the
        // SDK's minimum (release notes of SDK 1.0.622.22: "requires WebView2 Runtime version
        // 86.0.616.0 or later"; release SDKs are forward-compatible since) is no runtime.
        const auto version = parse_version(r.version);
        if (!version || *version < *minimum) continue;
        const fs::path dll = client_dll_below(r.location / path_of(r.version));
        if (!in.file_exists(dll)) continue;
        choice.client_dll = dll;
        choice.channel = channel;
        choice.version = r.version;
        return choice;
      }
    }
  }
  return std::nullopt;
}

}  // namespace korvalix
