#include "shell/page_origin.h"

namespace korvalix {

bool is_app_origin(std::string_view origin) { return asset_path_of_uri(origin).has_value(); }

bool may_navigate_to(std::string_view address, const EmbeddedAssets& assets) {
  const std::optional<std::string> path = asset_path_of_uri(address);
  if (!path || !find_asset(assets, *path)) return false;
  return content_type_for(*path).starts_with("text/html");
}

}  // namespace korvalix
