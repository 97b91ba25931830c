#include "shell/page_origin.h"

namespace korvalix {

std::optional<std::string> asset_path_of_uri(std::string_view uri) {
  if (!uri.starts_with(PAGE_ORIGIN)) return std::nullopt;
  std::string_view rest = uri.substr(PAGE_ORIGIN.size());
  if (rest.empty()) return std::string("/");
  if (rest.front() != '/') return std::nullopt;  // "…localhost.evil/…", a port, user info
  rest = rest.substr(0, rest.find_first_of("?#"));
  return std::string(rest);
}

std::string page_address(std::string_view path) {
  std::string out(PAGE_ORIGIN);
  if (!path.starts_with('/')) out += '/';
  out += path;
  return out;
}

bool is_app_origin(std::string_view origin) { return asset_path_of_uri(origin).has_value(); }

bool may_navigate_to(std::string_view address, const EmbeddedAssets& assets) {
  const std::optional<std::string> path = asset_path_of_uri(address);
  if (!path || !find_asset(assets, *path)) return false;
  return content_type_for(*path).starts_with("text/html");
}

}  // namespace korvalix
