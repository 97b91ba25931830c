// The page's files stored in the program: lookup, decompression, content types, request paths.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "endpoints.h"
#include "shell/assets.h"

namespace korvalix {
namespace {

// The buffer holds the worst-case size for this input plus 16 bytes of room. size goes in as the
// room available and comes back as the count written, which the resize then keeps.
std::vector<std::uint8_t> compress(const std::string& data) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()) + 16);
  size_t size = out.size();
  // Quality 5 and a 22-bit window are passed to BrotliEncoderCompress; a failed compression fails
  // the calling test through EXPECT_TRUE.
  EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, data.size(),
                                    reinterpret_cast<const uint8_t*>(data.data()), &size, out.data()));
  out.resize(size);
  return out;
}

std::string random_bytes(std::size_t n) {
  // The fixed seed gives the same bytes on every run, and such bytes barely compress, so the
  // packed stream stays about as large as the input.
  std::mt19937 gen(42);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

TEST(ShellAssets, FindsEntriesByExactPath) {
  const auto a = compress("a");
  const auto b = compress("b");
  const AssetEntry entries[] = {{"/setup.html", a}, {"/assets/App-x1.js", b}};
  // Only the lookup table is filled here; the two hash fields stay empty.
  const EmbeddedAssets assets{entries, {}, {}};
  EXPECT_EQ(find_asset(assets, "/setup.html"), &entries[0]);
  EXPECT_EQ(find_asset(assets, "/assets/App-x1.js"), &entries[1]);
  // Each miss differs from a stored path by case, a leading or trailing slash, or being empty, so
  // lookup is by exact, case-sensitive match.
  for (std::string_view miss : {"setup.html", "/SETUP.html", "/setup.html/", "/assets/app-x1.js", "", "/"})
    EXPECT_EQ(find_asset(assets, miss), nullptr) << miss;
}

TEST(ShellAssets, DecompressesLargeAndEmptyFiles) {
  // Larger than the decoder's output buffer, so several output rounds are needed.
  for (const std::string& content : {std::string(), std::string("<!doctype html>"), random_bytes(300 * 1024),
                                     std::string(1 << 20, 'x')}) {
    const auto packed = compress(content);
    auto out = decompress_asset(AssetEntry{"/f", packed});
    ASSERT_TRUE(out.has_value()) << out.error();
    EXPECT_EQ(*out, content);
  }
}

TEST(ShellAssets, RefusesBrokenStreams) {
  const std::string content = random_bytes(5000) + std::string(5000, 'y');
  const auto packed = compress(content);
  const std::vector<std::uint8_t> truncated(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
  std::vector<std::uint8_t> trailing = packed;
  // A single zero byte after a complete stream must be refused, so the decoder requires the input
  // to end exactly where the stream ends.
  trailing.push_back(0);
  const std::vector<std::uint8_t> garbage = {0xff, 0xff, 0xff, 0xff, 0x00, 0x12};
  EXPECT_FALSE(decompress_asset(AssetEntry{"/f", truncated}).has_value());
  EXPECT_FALSE(decompress_asset(AssetEntry{"/f", trailing}).has_value());
  EXPECT_FALSE(decompress_asset(AssetEntry{"/f", garbage}).has_value());
  // An empty stream is refused rather than read as an empty file.
  EXPECT_FALSE(decompress_asset(AssetEntry{"/f", {}}).has_value());
}

TEST(ShellAssets, ContentTypesByExtension) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/setup.html", "text/html; charset=utf-8"},
      {"/assets/setup-BCo3GS_1.js", "text/javascript; charset=utf-8"},
      {"/assets/setup-BpIPJ1iy.css", "text/css; charset=utf-8"},
      {"/assets/splash-welcome-Cttp29Dh.jpg", "image/jpeg"},
      {"/assets/obj-baron-CgLJ-3Mc.png", "image/png"},
      {"/assets/InterVariable-DiVDrmQJ.woff2", "font/woff2"},
      {"/a/B.PNG", "image/png"},
      {"/a/icon.svg", "image/svg+xml"},
      {"/a/data.json", "application/json"},
      {"/a/file.woff", "font/woff"},
      {"/a/noext", "application/octet-stream"},
      {"/a/archive.js.gz", "application/octet-stream"},
      {"/a/html", "application/octet-stream"},
  };
  // Case is ignored ("B.PNG"), only the last extension counts (".js.gz"), and "html" with no dot
  // gets the fallback type.
  for (auto [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The page's file as the build fills it in: its settings' marks replaced by this build's values.
std::string filled(std::string text) {
  const std::pair<std::string_view, std::string_view> fills[] = {
      {"@KORVALIX_WEBSITE_HOST@", settings::website_host},
      {"@KORVALIX_IMAGE_HOST_PRIMARY@", settings::image_host_primary},
      {"@KORVALIX_IMAGE_HOST_SECONDARY@", settings::image_host_secondary},
  };
  // The next search starts after the inserted value, so a value that contains its own mark is not
  // replaced again and the loop always ends.
  for (const auto& [mark, value] : fills)
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
      text.replace(at, mark.size(), value);
  return text;
}

// The build step stored exactly the page's files, each decompressing to its original bytes (the
// text files with the settings filled in).
TEST(ShellAssets, EmbeddedTableHoldsThePageAsBuilt) {
  const std::filesystem::path dir = KORVALIX_PAGE_DIR;
  std::set<std::string> on_disk;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) on_disk.insert("/" + std::filesystem::relative(e.path(), dir).generic_string());

  const EmbeddedAssets& assets = embedded_assets();
  std::set<std::string> embedded;
  for (const AssetEntry& e : assets.table) {
    embedded.insert(std::string(e.path));
    auto content = decompress_asset(e);
    ASSERT_TRUE(content.has_value()) << e.path << ": " << content.error();
    // substr(1) drops the leading '/' so the path joins under dir instead of replacing it.
    const std::string built = read_file(dir / std::string(e.path.substr(1)));
    // Only .js, .html and .css files carry the settings' marks; every other file must match its
    // disk bytes exactly.
    const bool text = e.path.ends_with(".js") || e.path.ends_with(".html") || e.path.ends_with(".css");
    EXPECT_EQ(*content, text ? filled(built) : built) << e.path;
  }
  // Comparing sets means the table holds no file that is not on disk and leaves none out.
  EXPECT_EQ(embedded, on_disk);
  EXPECT_TRUE(embedded.contains("/setup.html"));
}

}  // namespace
}  // namespace korvalix
