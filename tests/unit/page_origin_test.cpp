// Who counts as the app's own page, and where the window may go.
#include <gtest/gtest.h>

#include "shell/page_origin.h"

namespace korvalix {
namespace {

TEST(PageOrigin, OnlyTheAppsOwnOriginIsTheApp) {
  const std::pair<std::string_view, bool> cases[] = {
      {"korvalix://localhost", true},  // a security origin as a document reports it
      {"korvalix://localhost/setup.html", true},
      {"korvalix://localhost/nonexistent", true},  // the origin, whatever the path
      {"null", false},                             // opaque: a sandboxed frame, a data: document
      {"", false},
      {"korvalix://localhost:80", false},
      {"korvalix://localhost.evil.example", false},
      {"korvalix://localhost@evil.example/", false},
      {"korvalix://user@localhost/", false},
      {"korvalix://localhost\\@evil.example/", false},
      {"korvalix://LOCALHOST/", false},
      {"KORVALIX://localhost/", false},
      {"korvalix:/localhost/", false},
      {"http://localhost", false},
      {"http://127.0.0.1:8080", false},
      {"https://korvalix.localhost", false},
      {"file:///tmp/setup.html", false},
      {"about:blank", false},
      {"data:text/html,korvalix://localhost/", false},
  };
  for (const auto& [origin, app] : cases) EXPECT_EQ(is_app_origin(origin), app) << origin;
}

TEST(PageOrigin, NavigationGoesOnlyToPagesTheProgramServes) {
  const std::uint8_t stub[] = {0};
  const AssetEntry entries[] = {{"/setup.html", stub}, {"/assets/setup-x1.js", stub}, {"/assets/a.png", stub}};
  const EmbeddedAssets assets{entries, {}, {}};
  const std::pair<std::string_view, bool> cases[] = {
      {"korvalix://localhost/setup.html", true},
      {"korvalix://localhost/setup.html?x=1#top", true},  // a reload or a fragment of the same page
      {"korvalix://localhost/nonexistent", false},        // would fail and leave an error page
      {"korvalix://localhost/", false},
      {"korvalix://localhost/assets/setup-x1.js", false},  // a file, not a page
      {"korvalix://localhost/assets/a.png", false},
      {"korvalix://localhost/SETUP.html", false},
      {"korvalix://localhost:1/setup.html", false},
      {"korvalix://localhost.evil/setup.html", false},
      {"http://127.0.0.1:8000/setup.html", false},
      {"https://korvalix.example/setup.html", false},
      {"file:///setup.html", false},
      {"about:blank", false},
      {"javascript:alert(1)", false},
      {"data:text/html,<p>x</p>", false},
  };
  for (const auto& [address, allowed] : cases) EXPECT_EQ(may_navigate_to(address, assets), allowed) << address;
}

}  // namespace
}  // namespace korvalix
