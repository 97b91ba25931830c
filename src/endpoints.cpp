#include "endpoints.h"

namespace korvalix {
namespace {
std::string https_address(std::string_view host, std::string_view path) {
  std::string s = "https://";
  s += host;
  s += path;
  return s;
}
}  // namespace

// The settings are constant-initialised string views, so these may be built from them at start-up.
const std::array<std::string, 2> BASE_URLS = {
    https_address(settings::download_host_primary, "/"),
    https_address(settings::download_host_secondary, "/"),
};

const std::string TERMS_PAGE_URL = https_address(settings::web_app_host, "/terms");
const std::string PRIVACY_PAGE_URL = https_address(settings::web_app_host, "/privacy");
const std::array<std::string, 2> ALLOWED_LINKS = {TERMS_PAGE_URL, PRIVACY_PAGE_URL};
}  // namespace korvalix
