// Who counts as the app's own page, and where the window may go: the one rule of both shells.
// The table is written against the page's origin of the build (korvalix://localhost under
// WebKitGTK, https://korvalix.localhost under WebView2); this suite runs in both.
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "shell/page_origin.h"

namespace korvalix {
namespace {

const std::string O(PAGE_ORIGIN);
const std::string SCHEME = O.substr(0, O.find("://"));
const std::string HOST = O.substr(SCHEME.size() + 3);

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Addresses that look like the page's origin and are not it.
std::vector<std::string> look_alikes() {
  return {
      O + ":80",
      O + ":443",
      O + ".evil.example",
      O + "@evil.example/",
      SCHEME + "://user@" + HOST + "/",
      O + "\\@evil.example/",
      SCHEME + "://" + upper(HOST) + "/",
      upper(SCHEME) + "://" + HOST + "/",
      SCHEME + ":/" + HOST + "/",
      SCHEME + "s://" + HOST + "/",
      (SCHEME == "https" ? "http" : "https") + std::string("://") + HOST + "/",
      " " + O + "/",
  };
}

TEST(PageOrigin, OnlyTheAppsOwnOriginIsTheApp) {
  std::vector<std::pair<std::string, bool>> cases = {
      {O, true},  // a security origin as a document reports it
      {O + "/setup.html", true},
      {O + "/nonexistent", true},  // the origin, whatever the path
      {"null", false},             // opaque: a sandboxed frame, a data: document
      {"", false},
      {"http://localhost", false},
      {"http://127.0.0.1:8080", false},
      {"file:///tmp/setup.html", false},
      {"about:blank", false},
      {"data:text/html," + O + "/", false},
      {std::string(PAGE_ORIGIN == WEBKIT_PAGE_ORIGIN ? WEBVIEW2_PAGE_ORIGIN : WEBKIT_PAGE_ORIGIN), false},  // the other shell's
  };
  for (const std::string& a : look_alikes()) cases.emplace_back(a, false);
  for (const auto& [origin, app] : cases) EXPECT_EQ(is_app_origin(origin), app) << origin;
}

TEST(PageOrigin, NavigationGoesOnlyToPagesTheProgramServes) {
  const std::uint8_t stub[] = {0};
  const AssetEntry entries[] = {{"/setup.html", stub}, {"/assets/setup-x1.js", stub}, {"/assets/a.png", stub}};
  const EmbeddedAssets assets{entries, {}, {}};
  std::vector<std::pair<std::string, bool>> cases = {
      {O + "/setup.html", true},
      {O + "/setup.html?x=1#top", true},  // a reload or a fragment of the same page
      {O + "/nonexistent", false},        // would fail and leave an error page (a 404)
      {O + "/", false},
      {O, false},
      {O + "/assets/setup-x1.js", false},  // a file, not a page
      {O + "/assets/a.png", false},
      {O + "/SETUP.html", false},
      {"http://127.0.0.1:8000/setup.html", false},
      {"https://korvalix.example/setup.html", false},
      {"file:///setup.html", false},
      {"about:blank", false},
      {"javascript:alert(1)", false},
      {"data:text/html,<p>x</p>", false},
  };
  for (const std::string& a : look_alikes()) cases.emplace_back(a + "setup.html", false);
  for (const std::string& a : look_alikes()) cases.emplace_back(a + "/setup.html", false);
  for (const auto& [address, allowed] : cases) EXPECT_EQ(may_navigate_to(address, assets), allowed) << address;
}

TEST(PageOrigin, RequestPathsOnlyFromThePageOrigin) {
  std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {O + "/setup.html", "/setup.html"},
      {O + "/assets/a-1.js?v=2", "/assets/a-1.js"},
      {O + "/setup.html#top", "/setup.html"},
      {O, "/"},
      {"https://localhost/setup.html", std::nullopt},
      {SCHEME + "://other/setup.html", std::nullopt},
  };
  for (const std::string& a : look_alikes()) cases.emplace_back(a + "/setup.html", std::nullopt);
  for (const auto& [uri, path] : cases) EXPECT_EQ(asset_path_of_uri(uri), path) << uri;
  EXPECT_EQ(page_address("setup.html"), O + "/setup.html");
  EXPECT_EQ(page_address("/setup.html"), O + "/setup.html");
}

// The bridge script checks that it runs in the app's page: against this build's origin, the one
// the rule above knows, and no other shell's.
TEST(PageOrigin, TheShellsScriptsNameThisBuildsOriginOnly) {
  const std::span<const std::string_view> scripts = embedded_shell_scripts();
  ASSERT_FALSE(scripts.empty());
  EXPECT_NE(scripts[0].find('"' + O + '"'), std::string_view::npos) << scripts[0];
  const std::string_view other = PAGE_ORIGIN == WEBKIT_PAGE_ORIGIN ? WEBVIEW2_PAGE_ORIGIN : WEBKIT_PAGE_ORIGIN;
  for (std::string_view script : scripts) {
    EXPECT_EQ(script.find(other), std::string_view::npos) << script;
    EXPECT_EQ(script.find("@PAGE_ORIGIN@"), std::string_view::npos) << script;
  }
}

}  // namespace
}  // namespace korvalix
