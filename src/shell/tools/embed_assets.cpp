// Build step: compresses the page's files with brotli and writes them, with the shell's injected
// scripts, their CSP hashes and the icon, into one generated C++ source. The scripts get the page's
// origin of the named shell where they say "@PAGE_ORIGIN@" (their hashes are those of the result).
// The page's text files get the build settings where they say "@NAME@" (--fill NAME=VALUE): the page
// is built once with these marks, so it names the hosts of the build that embeds it. A mark left
// unfilled stops the build.
//
//   korvalix-embed-assets [--fill NAME=VALUE ...] OUT.cpp PAGE_DIR ICON.ico webkit|webview2 [SCRIPT.js ...]
#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "shell/page_origin.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string brotli(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 64, '\0');
  size_t out_size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &out_size,
                             reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("brotli compression failed");
  out.resize(out_size);
  return out;
}

// C++ string literal; octal escapes are always three digits so a following digit stays literal.
void write_literal(std::ostream& o, const std::string& bytes) {
  o << '"';
  std::size_t col = 0;
  for (unsigned char c : bytes) {
    if (col >= 100) {
      o << "\"\n    \"";
      col = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      o << static_cast<char>(c);
      col += 1;
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      o << buf;
      col += 4;
    }
  }
  o << '"';
}

std::string csp_hash(const std::string& script) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(script.data()), script.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

std::string replaced(std::string text, std::string_view mark, std::string_view value) {
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
    text.replace(at, mark.size(), value);
  return text;
}

std::string with_page_origin(std::string script, std::string_view origin) {
  return replaced(std::move(script), "@PAGE_ORIGIN@", origin);
}

bool is_text_file(const std::string& path) {
  for (std::string_view ext : {".html", ".js", ".css"})
    if (path.size() > ext.size() && path.ends_with(ext)) return true;
  return false;
}

// A setting's mark the build did not fill: "@KORVALIX_" and capitals, digits or "_" up to an "@".
std::optional<std::string> unfilled_mark(const std::string& text) {
  static constexpr std::string_view start = "@KORVALIX_";
  for (std::size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) {
    std::size_t end = at + start.size();
    while (end < text.size() && (std::isupper(static_cast<unsigned char>(text[end])) ||
                                 std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '_'))
      ++end;
    if (end < text.size() && text[end] == '@') return text.substr(at, end + 1 - at);
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) try {
  std::vector<std::pair<std::string, std::string>> fills;  // mark, value
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--fill" && i + 1 < argc) {
      const std::string v = argv[++i];
      const auto eq = v.find('=');
      if (eq == std::string::npos || eq == 0) throw std::runtime_error("--fill wants NAME=VALUE: " + v);
      fills.emplace_back("@" + v.substr(0, eq) + "@", v.substr(eq + 1));
    } else {
      args.push_back(a);
    }
  }
  const std::string_view shell = args.size() > 3 ? std::string_view(args[3]) : "";
  if (shell != "webkit" && shell != "webview2") {
    std::cerr << "usage: korvalix-embed-assets [--fill NAME=VALUE ...] OUT.cpp PAGE_DIR ICON.ico webkit|webview2 "
                 "[SCRIPT.js ...]\n";
    return 2;
  }
  const std::string_view origin = shell == "webkit" ? korvalix::WEBKIT_PAGE_ORIGIN : korvalix::WEBVIEW2_PAGE_ORIGIN;
  if (sodium_init() < 0) throw std::runtime_error("libsodium init failed");
  const fs::path out_path = args[0];
  const fs::path page_dir = args[1];
  const fs::path icon = args[2];

  std::vector<std::string> paths;
  for (const auto& e : fs::recursive_directory_iterator(page_dir)) {
    if (!e.is_regular_file()) continue;
    paths.push_back("/" + fs::relative(e.path(), page_dir).generic_string());
  }
  std::sort(paths.begin(), paths.end());
  if (std::find(paths.begin(), paths.end(), "/setup.html") == paths.end())
    throw std::runtime_error(page_dir.string() + " has no setup.html");

  std::ostringstream o;
  o << "// Generated by korvalix-embed-assets from " << page_dir.generic_string() << ". Do not edit.\n"
    << "#include \"embedded.h\"\n\nnamespace korvalix {\nnamespace {\n\n";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::string data = read_file(page_dir / paths[i].substr(1));
    if (is_text_file(paths[i])) {
      for (const auto& [mark, value] : fills) data = replaced(std::move(data), mark, value);
      if (auto mark = unfilled_mark(data))
        throw std::runtime_error(paths[i] + " asks for the setting " + *mark + ", which the build does not fill");
    }
    o << "// " << paths[i] << ": " << data.size() << " bytes\n";
    o << "const unsigned char asset_" << i << "[] =\n    ";
    write_literal(o, brotli(data));
    o << ";\n\n";
  }
  o << "const AssetEntry asset_table[] = {\n";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    o << "    {";
    write_literal(o, paths[i]);
    o << ", {asset_" << i << ", sizeof asset_" << i << " - 1}},\n";
  }
  o << "};\n\n";

  std::vector<std::string> scripts;
  for (std::size_t i = 4; i < args.size(); ++i) scripts.push_back(with_page_origin(read_file(args[i]), origin));
  o << "const std::string_view shell_scripts[] = {\n";
  for (const std::string& s : scripts) {
    o << "    std::string_view(";
    write_literal(o, s);
    o << ", " << s.size() << "),\n";
  }
  if (scripts.empty()) o << "    std::string_view(),\n";
  o << "};\n\nconst std::string_view script_hashes[] = {\n";
  for (const std::string& s : scripts) o << "    \"" << csp_hash(s) << "\",\n";
  if (scripts.empty()) o << "    std::string_view(),\n";
  o << "};\n\n";
  // The page has no inline script of its own.
  o << "const PageScriptHashes page_hashes[] = {{\"/setup.html\", {}}};\n\n";

  const std::string icon_bytes = read_file(icon);
  o << "const unsigned char icon_file[] =\n    ";
  write_literal(o, icon_bytes);
  o << ";\n\n}  // namespace\n\n";

  o << "const EmbeddedAssets& embedded_assets() {\n"
    << "  static const EmbeddedAssets assets{asset_table, {script_hashes, " << scripts.size() << "}, page_hashes};\n"
    << "  return assets;\n}\n\n"
    << "std::span<const std::uint8_t> embedded_icon_file() { return {icon_file, sizeof icon_file - 1}; }\n\n"
    << "std::span<const std::string_view> embedded_shell_scripts() { return {shell_scripts, " << scripts.size()
    << "}; }\n\n}  // namespace korvalix\n";

  fs::create_directories(out_path.parent_path());
  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  out << o.str();
  if (!out) throw std::runtime_error("cannot write " + out_path.string());
  return 0;
} catch (const std::exception& e) {
  std::cerr << "korvalix-embed-assets: " << e.what() << "\n";
  return 1;
}
