#pragma once
// What the build embeds in the program: the page's files (brotli-compressed, found by path), the
// icon file and the shell's injected scripts. Plain types, below both the configuration and the
// shell; the tables themselves are a generated source.
#include <cstdint>
#include <span>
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

// The files the build put into this program (generated at build time).
const EmbeddedAssets& embedded_assets();
// The application icon file (icons/icon.ico) and the shell's injected scripts, in order.
std::span<const std::uint8_t> embedded_icon_file();
std::span<const std::string_view> embedded_shell_scripts();

}  // namespace korvalix
