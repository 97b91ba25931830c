#pragma once
// Who may speak to the native side and where the window may go. Both window hosts (WebKitGTK and
// WebView2) ask these two questions, so the rules read the same on every system.
#include <string_view>

#include "shell/assets.h"

namespace korvalix {

// Whether a sender is the app's own page: `origin` is the sending document's security origin
// ("korvalix://localhost") or its address. Opaque origins ("null"), other schemes, hosts, ports
// and user info are all foreign.
bool is_app_origin(std::string_view origin);

// Whether a frame of the window may go to `address`: only to a page the program itself serves
// (an HTML file of `assets` on the app's origin). Everything else is refused and the current page
// stays as it was.
bool may_navigate_to(std::string_view address, const EmbeddedAssets& assets);

}  // namespace korvalix
