// One set of build settings for the page, its policy and the engine: the page this program embeds
// names the hosts the program was configured with (and no development default in a configuration
// with other hosts), the policy it is served with admits the artwork hosts the page asks, and the
// built-in key is the configured one: a file signed with its secret half verifies, one signed with
// the demo key does not unless that is the configured key. Built in every tree, and so run for the
// development defaults and for the tests' release tree (cmake/release-tree.cmake).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "app_context.h"
#include "endpoints.h"
#include "shell/assets.h"
#include "shell/page_host.h"
#include "shell/page_origin.h"
#include "signature.h"

namespace korvalix {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The page's text files as the program serves them.
std::vector<std::pair<std::string, std::string>> page_texts() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const AssetEntry& e : embedded_assets().table) {
    if (!e.path.ends_with(".js") && !e.path.ends_with(".html") && !e.path.ends_with(".css")) continue;
    auto text = decompress_asset(e);
    EXPECT_TRUE(text.has_value()) << e.path;
    if (text) out.emplace_back(std::string(e.path), *text);
  }
  return out;
}

// Whether `text` has `value` as a whole string literal ('…', "…" or `…`).
bool has_literal(const std::string& text, std::string_view value) {
  for (char q : {'"', '\'', '`'})
    if (text.find(q + std::string(value) + q) != std::string::npos) return true;
  return false;
}

// The served policy's img-src sources.
std::vector<std::string> served_image_sources() {
  const AppContext context = build_app_context(embedded_assets());
  PageHost host(context, [](auto&&...) { return true; }, [](std::function<void()>) { return true; });
  const PageResponse html = host.page_response(page_address("setup.html"));
  EXPECT_EQ(html.status, 200);
  std::istringstream directives(html.policy);
  for (std::string d; std::getline(directives, d, ';');) {
    std::istringstream words(d);
    std::string name;
    words >> name;
    if (name != "img-src") continue;
    std::vector<std::string> sources;
    for (std::string w; words >> w;) sources.push_back(w);
    return sources;
  }
  ADD_FAILURE() << "no img-src in " << html.policy;
  return {};
}

TEST(PageSettings, ThePageNamesTheConfiguredHostsAndNoMarkIsLeft) {
  const auto texts = page_texts();
  ASSERT_FALSE(texts.empty());
  const std::regex mark("@KORVALIX_[A-Z0-9_]+@");
  std::string code;  // every script of the page
  for (const auto& [path, text] : texts) {
    EXPECT_FALSE(std::regex_search(text, mark)) << path << " still asks for a setting";
    if (path.ends_with(".js")) code += text;
  }
  if (!fs::exists(fs::path(KORVALIX_PAGE_DIR) / "assets"))
    GTEST_SKIP() << "the embedded page is the shell's test page, which names no host";
  const struct {
    const char* setting;
    std::string_view value;
    std::string_view development_default;
  } hosts[] = {
      {"KORVALIX_WEBSITE_HOST", settings::website_host, KORVALIX_DEFAULT_WEBSITE_HOST},
      {"KORVALIX_IMAGE_HOST_PRIMARY", settings::image_host_primary, KORVALIX_DEFAULT_IMAGE_HOST_PRIMARY},
      {"KORVALIX_IMAGE_HOST_SECONDARY", settings::image_host_secondary, KORVALIX_DEFAULT_IMAGE_HOST_SECONDARY},
  };
  for (const auto& h : hosts) {
    EXPECT_TRUE(has_literal(code, h.value)) << "the page does not name " << h.setting << " = " << h.value;
    if (h.value != h.development_default) {
      EXPECT_FALSE(has_literal(code, h.development_default))
          << "the page names the development default " << h.development_default << " of " << h.setting;
    }
  }
}

// The page builds its artwork addresses as https:// + host: the served policy must admit exactly
// those two origins beside its own files and data: addresses.
TEST(PageSettings, TheServedPolicyAdmitsTheArtworkHostsThePageAsks) {
  const std::vector<std::string> expected = {"'self'", "data:",
                                             "https://" + std::string(settings::image_host_primary),
                                             "https://" + std::string(settings::image_host_secondary)};
  EXPECT_EQ(served_image_sources(), expected);
}

class BuiltInKey : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("korvalix-page-settings-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    file_ = dir_ / "installer.exe";
    std::ofstream(file_) << "an installer";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The manifest's form of a minisign signature of the file by a secret key (no password).
  std::string signature_by(const fs::path& secret_key) {
    const fs::path sig = dir_ / "installer.exe.minisig";
    fs::remove(sig);
    const std::string cmd = "minisign -S -s '" + secret_key.string() + "' -m '" + file_.string() + "' -x '" +
                            sig.string() + "' </dev/null >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const std::string text = read_text(sig);
    static constexpr char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 3) {
      const std::uint32_t n = (static_cast<std::uint8_t>(text[i]) << 16) |
                              (i + 1 < text.size() ? static_cast<std::uint8_t>(text[i + 1]) << 8 : 0) |
                              (i + 2 < text.size() ? static_cast<std::uint8_t>(text[i + 2]) : 0);
      out += table[(n >> 18) & 63];
      out += table[(n >> 12) & 63];
      out += i + 1 < text.size() ? table[(n >> 6) & 63] : '=';
      out += i + 2 < text.size() ? table[n & 63] : '=';
    }
    return out;
  }

  fs::path dir_, file_;
};

TEST_F(BuiltInKey, IsTheConfiguredKey) {
  // The id in minisign's comment line, which the program rebuilds from the key itself.
  const std::string comment = [] {
    std::string key = PUBLIC_KEY();
    while (key.size() % 4) key += '=';
    std::string bytes;
    std::uint32_t bits = 0;
    int have = 0;
    for (char c : key) {
      if (c == '=') break;
      const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
      bits = (bits << 6) | static_cast<std::uint32_t>(std::string_view(table).find(c));
      if ((have += 6) >= 8) bytes += static_cast<char>((bits >> (have -= 8)) & 0xFF);
    }
    return bytes.substr(0, bytes.find('\n'));
  }();
  EXPECT_TRUE(comment.ends_with(" " KORVALIX_EXPECT_KEY_ID)) << comment;

  const fs::path configured = KORVALIX_TEST_SIGNING_KEY;
  const fs::path demo = fs::path(KORVALIX_SOURCE_DIR) / "tests/fixtures/keys/demo.key";
  EXPECT_TRUE(verify_signature(file_, signature_by(configured)).has_value())
      << "a file signed with " << configured << " is refused";
  if (fs::equivalent(configured, demo)) return;
  const auto by_demo = verify_signature(file_, signature_by(demo));
  ASSERT_FALSE(by_demo.has_value()) << "a file signed with the demo key is accepted";
  EXPECT_TRUE(std::holds_alternative<verify_error::Mismatch>(by_demo.error()));
}

}  // namespace
}  // namespace korvalix
