#pragma once
// The page's origin, who may speak to the native side and where the window may go: the one rule
// both window hosts (WebKitGTK and WebView2) apply.
#include <optional>
#include <string>
#include <string_view>

#include "shell/assets.h"

namespace korvalix {

// WebView2: an https address on a .localhost name. Its requests never leave the program (the
// resource filter answers them) and the page is a secure context.
inline constexpr std::string_view WEBVIEW2_PAGE_ORIGIN = "https://korvalix.localhost";
// WebKitGTK: a scheme of the program's own, served from memory.
inline constexpr std::string_view WEBKIT_PAGE_SCHEME = "korvalix";
inline constexpr std::string_view WEBKIT_PAGE_ORIGIN = "korvalix://localhost";

// This build's. The shell's injected scripts name it too: the build writes it into them where they
// say "@PAGE_ORIGIN@" when it embeds them (korvalix-embed-assets).
#ifdef _WIN32
inline constexpr std::string_view PAGE_ORIGIN = WEBVIEW2_PAGE_ORIGIN;
#else
inline constexpr std::string_view PAGE_SCHEME = WEBKIT_PAGE_SCHEME;
inline constexpr std::string_view PAGE_ORIGIN = WEBKIT_PAGE_ORIGIN;
#endif

// The request path of an address on the page's origin: PAGE_ORIGIN + "/a/b.js?x#y" gives "/a/b.js",
// the bare origin "/". None for any other origin (another scheme, host, port or user info).
std::optional<std::string> asset_path_of_uri(std::string_view uri);

// The address of one of the page's files.
std::string page_address(std::string_view path);

// Whether a sender is the app's own page: `origin` is the sending document's security origin or
// its address. Opaque origins ("null") and every other origin are foreign.
bool is_app_origin(std::string_view origin);

// Whether a frame of the window may go to `address`: only to a page the program itself serves
// (an HTML file of `assets` on the page's origin). Everything else is refused and the current
// page stays as it was.
bool may_navigate_to(std::string_view address, const EmbeddedAssets& assets);

}  // namespace korvalix
