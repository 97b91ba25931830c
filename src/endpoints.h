#pragma once
// Addresses and the signing key compiled into the program (CMake build settings).
#include <string_view>

namespace korvalix::settings {
extern const std::string_view download_host_primary;
extern const std::string_view download_host_secondary;
extern const std::string_view web_app_host;
extern const std::string_view website_host;
extern const std::string_view image_host_primary;
extern const std::string_view image_host_secondary;
extern const std::string_view webview2_bootstrapper_url;
extern const std::string_view microsoft_domain;
extern const std::string_view minisign_public_key;
}  // namespace korvalix::settings

#include <array>

namespace korvalix {
// Base addresses of the download servers, primary first; each is "https://" + host + "/".
extern const std::array<std::string_view, 2> BASE_URLS;

// The web app's pages the page may ask to open, and the table an address must be in to be opened.
extern const std::string_view TERMS_PAGE_URL;
extern const std::string_view PRIVACY_PAGE_URL;
extern const std::array<std::string_view, 2> ALLOWED_LINKS;
}  // namespace korvalix
