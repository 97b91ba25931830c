// The application configuration: policy text, permissions, icon, version, the context thread.
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>

#include "app_context.h"
#include "endpoints.h"
#include "shell/assets.h"

namespace korvalix {
namespace {

TEST(ShellConfig, PolicyHasItsFourDirectivesInOrder) {
  const AppContext ctx = build_app_context(embedded_assets());
  const std::string expected = "default-src 'self'; img-src 'self' data: https://" +
                               std::string(settings::image_host_primary) + " https://" +
                               std::string(settings::image_host_secondary) +
                               "; style-src 'self' 'unsafe-inline'; font-src 'self' data:";
  // policy_text gives the fixed directives only; script-src is added by completed_policy_text.
  EXPECT_EQ(policy_text(ctx.csp), expected);
}

// Builds a CSP hash source: the SHA-256 of the script text in standard padded base64, written as
// 'sha256-...'.
std::string sha256_source(std::string_view script) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(script.data()), script.size());
  // The length includes the NUL that sodium_bin2base64 writes, 45 bytes for a 32-byte digest.
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

// The served page's policy admits the page's own scripts and exactly the shell's injected ones.
TEST(ShellConfig, CompletedPolicyNamesTheInjectedScriptsByHash) {
  // sodium_init returns 0 or 1 on success and -1 on failure; the hashing below needs it first.
  ASSERT_EQ(sodium_init() >= 0, true);
  const AppContext ctx = build_app_context(embedded_assets());
  const auto scripts = embedded_shell_scripts();
  ASSERT_EQ(scripts.size(), 2u);
  std::string script_src = "script-src 'self'";
  for (std::string_view s : scripts) {
    const std::string hash = sha256_source(s);
    // 8 characters of "'sha256-", 44 base64 characters for 32 bytes and the closing quote make 53.
    EXPECT_EQ(hash.size(), 53u);
    script_src += " " + hash;
  }
  // The shell scripts' hashes follow 'self' in the order embedded_shell_scripts gives them.
  EXPECT_EQ(completed_policy_text(ctx.csp, ctx.assets, "/setup.html"), policy_text(ctx.csp) + "; " + script_src);
}

TEST(ShellConfig, CompletedPolicyAddsOnlyThatPagesOwnHashes) {
  const std::string_view shell_hashes[] = {"'sha256-S'"};
  const std::string_view a_hashes[] = {"'sha256-A1'", "'sha256-A2'"};
  const PageScriptHashes pages[] = {{"/a.html", a_hashes}, {"/b.html", {}}};
  const EmbeddedAssets assets{{}, shell_hashes, pages};
  const ContentSecurityPolicy csp{{"default-src 'self'"}};
  // The shell's hashes come first, then the page's own; a page with none, like /b.html, gets only
  // the shell's.
  EXPECT_EQ(completed_policy_text(csp, assets, "/a.html"),
            "default-src 'self'; script-src 'self' 'sha256-S' 'sha256-A1' 'sha256-A2'");
  EXPECT_EQ(completed_policy_text(csp, assets, "/b.html"), "default-src 'self'; script-src 'self' 'sha256-S'");
}

TEST(ShellConfig, PageMayUseOnlyItsFourThingsInItsOwnWindow) {
  const PagePermissions p = build_app_context(embedded_assets()).permissions;
  struct Case {
    std::string_view window;
    bool embedded;
    PageOperation op;
    std::string_view event;
    bool allowed;
  };
  const Case cases[] = {
      {"main", true, PageOperation::Command, "", true},
      {"main", true, PageOperation::Listen, "setup://state", true},
      {"main", true, PageOperation::Minimize, "", true},
      {"main", true, PageOperation::StartDragging, "", true},
      {"main", true, PageOperation::Listen, "setup://other", false},
      {"main", true, PageOperation::Listen, "", false},
      {"main", false, PageOperation::Command, "", false},
      {"main", false, PageOperation::Listen, "setup://state", false},
      {"other", true, PageOperation::Minimize, "", false},
      {"other", true, PageOperation::Command, "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(page_may(p, c.window, c.embedded, c.op, c.event), c.allowed)
        << c.window << " " << c.embedded << " " << static_cast<int>(c.op) << " " << c.event;
}

TEST(ShellConfig, OneFramelessFixedWindowLabelledMain) {
  const AppContext ctx = build_app_context(embedded_assets());
  ASSERT_EQ(ctx.windows.size(), 1u);
  const MainWindowConfig& w = ctx.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.page, "setup.html");
  // The window's page name has no leading slash, so one is added to match the table's keys.
  EXPECT_NE(find_asset(ctx.assets, "/" + w.page), nullptr);
  EXPECT_EQ(w.title, "Korvalix Kurulum");
  EXPECT_EQ(std::pair(w.width, w.height), std::pair(880, 560));
  EXPECT_TRUE(w.centered && w.minimizable && w.closable && w.transparent && w.visible && w.focused);
  EXPECT_FALSE(w.resizable || w.maximizable || w.decorations || w.shadow || w.skip_taskbar);
  EXPECT_EQ(ctx.identifier, "app.korvalix.setup");
  EXPECT_EQ(ctx.version, (SemanticVersion{1, 0, 0}));
}

TEST(ShellConfig, IconIsThirtyTwoSquareRgba) {
  const AppContext ctx = build_app_context(embedded_assets());
  EXPECT_EQ(ctx.icon.width, 32u);
  EXPECT_EQ(ctx.icon.height, 32u);
  // 32 * 32 pixels * 4 bytes of RGBA make 4096.
  ASSERT_EQ(ctx.icon.rgba.size(), 4096u);
  // Corners are clear (rounded tile), the centre is opaque: rows are not upside down or empty.
  EXPECT_EQ(ctx.icon.rgba[3], 0);
  // Byte 3 is the top-left pixel's alpha; (16 * 32 + 16) * 4 + 3 is the alpha of the pixel at row
  // 16, column 16.
  EXPECT_EQ(ctx.icon.rgba[(16 * 32 + 16) * 4 + 3], 255);
}

// bpp and compression are parameters so the refusal test can build the same file in forms the
// decoder must reject.
std::vector<std::uint8_t> tiny_ico(std::uint16_t bpp, std::uint32_t compression) {
  // 2 x 2 image: top-left red, others blue (stored bottom-up as BGRA).
  std::vector<std::uint8_t> f = {0, 0, 1, 0, 1, 0, 2, 2, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0, 22, 0, 0, 0};
  auto put32 = [&](std::uint32_t v) {
    // put32 and put16 write the low byte first, whatever the host's byte order.
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto put16 = [&](std::uint16_t v) {
    f.push_back(static_cast<std::uint8_t>(v));
    f.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  put32(40), put32(2), put32(4), put16(1), put16(bpp), put32(compression);
  for (int i = 0; i < 5; ++i) put32(0);
  const std::uint8_t blue[] = {255, 0, 0, 255}, red[] = {0, 0, 255, 128};
  // Bottom row: blue, blue; top row: red, blue.
  for (const auto* px : {blue, blue, red, blue}) f.insert(f.end(), px, px + 4);  // bottom row first
  const std::uint32_t image = static_cast<std::uint32_t>(f.size() - 22);
  // memcpy copies in the host's byte order, unlike put32; it puts the count of bytes after the
  // first 22 into bytes 14 to 17, so a truncated copy no longer matches that count.
  std::memcpy(&f[14], &image, 4);
  return f;
}

TEST(ShellConfig, IcoDecodingFlipsRowsAndSwapsChannels) {
  auto icon = decode_ico(tiny_ico(32, 0));
  ASSERT_TRUE(icon.has_value()) << icon.error();
  EXPECT_EQ(icon->width, 2u);
  EXPECT_EQ(icon->height, 2u);
  // The stored top row, red then blue, comes out first; red's BGRA {0, 0, 255, 128} becomes RGBA
  // {255, 0, 0, 128}, and each blue {255, 0, 0, 255} becomes {0, 0, 255, 255}.
  EXPECT_EQ(icon->rgba, (std::vector<std::uint8_t>{255, 0, 0, 128, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255}));
}

TEST(ShellConfig, IcoDecodingRefusesOtherForms) {
  EXPECT_FALSE(decode_ico(tiny_ico(24, 0)).has_value());
  EXPECT_FALSE(decode_ico(tiny_ico(32, 1)).has_value());
  auto truncated = tiny_ico(32, 0);
  truncated.resize(truncated.size() - 3);
  // Cutting 3 bytes leaves the last pixel incomplete.
  EXPECT_FALSE(decode_ico(truncated).has_value());
  std::vector<std::uint8_t> png = {0, 0, 1, 0, 1, 0, 2, 2, 0, 0, 1, 0, 32, 0, 8, 0, 0, 0, 22, 0, 0, 0,
                                   0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  // The bytes after the first 22 start with the PNG signature, and such an image is refused.
  EXPECT_FALSE(decode_ico(png).has_value());
  EXPECT_FALSE(decode_ico({}).has_value());
}

TEST(ShellConfig, SemanticVersions) {
  EXPECT_EQ(parse_semantic_version("1.0.0"), (SemanticVersion{1, 0, 0}));
  EXPECT_EQ(parse_semantic_version("10.20.30"), (SemanticVersion{10, 20, 30}));
  // Exactly three dot-separated decimal numbers are accepted, with no leading zero, suffix or
  // surrounding space.
  for (std::string_view bad : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.0.x", "1..0", "1.0.0-rc1", " 1.0.0"})
    EXPECT_FALSE(parse_semantic_version(bad).has_value()) << bad;
}

TEST(ShellConfig, ContextThreadGivesTheSameContext) {
  auto ctx = build_app_context_on_thread(embedded_assets());
  ASSERT_TRUE(ctx.has_value()) << ctx.error();
  const AppContext direct = build_app_context(embedded_assets());
  EXPECT_EQ(policy_text(ctx->csp), policy_text(direct.csp));
  EXPECT_EQ(ctx->icon.rgba, direct.icon.rgba);
  // Equal data pointers show that both contexts refer to one table, not to two copies of it.
  EXPECT_EQ(ctx->assets.table.data(), direct.assets.table.data());
}

}  // namespace
}  // namespace korvalix
