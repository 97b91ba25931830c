#pragma once
// The page's files as stored inside the program: brotli-compressed, found by path.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace korvalix {

struct AssetEntry {
  std::string_view path;                       // "/setup.html", "/assets/setup-….js"
  std::span<const std::uint8_t> compressed;    // brotli stream
};

// Inline-script hashes one page needs beyond the shell's own scripts.
struct PageScriptHashes {
  std::string_view path;
  std::span<const std::string_view> hashes;
};

// What the build embeds: the lookup table, the CSP source expressions of the shell's injected
// scripts ('sha256-…'), and the per-page hash lists.
struct EmbeddedAssets {
  std::span<const AssetEntry> table;
  std::span<const std::string_view> csp_script_hashes;
  std::span<const PageScriptHashes> page_script_hashes;
};

// Exact, case-sensitive path match; the query and fragment of a request are not part of it.
const AssetEntry* find_asset(const EmbeddedAssets& assets, std::string_view path);

std::expected<std::string, std::string> decompress_asset(const AssetEntry& entry);

// Content type by extension (ASCII case ignored); text types carry charset=utf-8.
std::string_view content_type_for(std::string_view path);

// The files the build put into this program (generated at build time).
const EmbeddedAssets& embedded_assets();
// The application icon file (icons/icon.ico) and the shell's injected scripts, in order.
std::span<const std::uint8_t> embedded_icon_file();
std::span<const std::string_view> embedded_shell_scripts();

}  // namespace korvalix
