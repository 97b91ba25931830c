#pragma once
// Paths from UTF-8 text, whatever the platform's narrow encoding is.
#include <filesystem>
#include <string>
#include <string_view>

namespace korvalix {

inline std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace korvalix
