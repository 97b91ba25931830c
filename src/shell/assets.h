#pragma once
// Serving the page's files stored inside the program: lookup by path, decompression, content types.
#include <expected>
#include <string>
#include <string_view>

#include "embedded.h"

namespace korvalix {

// Exact, case-sensitive path match; the query and fragment of a request are not part of it.
const AssetEntry* find_asset(const EmbeddedAssets& assets, std::string_view path);

std::expected<std::string, std::string> decompress_asset(const AssetEntry& entry);

// Content type by extension (ASCII case ignored); text types carry charset=utf-8.
std::string_view content_type_for(std::string_view path);

}  // namespace korvalix
