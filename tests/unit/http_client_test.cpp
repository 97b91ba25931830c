#include "http_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <tuple>

#include "https_server.h"
#include "net_fixture.h"
#ifndef _WIN32
#include "connect_proxy.h"
#endif
#include "scoped_env.h"
#include "temp_dir.h"

namespace korvalix {
namespace {
using test::Fault;
using test::HttpsServer;

// Follows to the primary host only, at most four redirects per request.
RedirectAction primary_only(const RedirectAttempt& a) {
  if (a.visited.size() >= 5) return RedirectError{"çok fazla yönlendirme"};
  if (a.next_url.starts_with("https://" + test::primary_host() + "/")) return RedirectFollow{};
  return RedirectStop{};
}

struct Fetched {
  std::expected<HttpResponse, HttpError> result;
  std::string body;
};

class HttpClientTest : public ::testing::Test {
 protected:
  HttpsServer server{test::server_hosts()};
  std::string base = HttpsServer::base_url(test::primary_host());

  HttpClient client(RedirectRule rule = primary_only, std::chrono::milliseconds read_timeout = std::chrono::seconds(15)) {
    HttpSettings s = cdn_client_settings(std::move(rule));
    test::point_at(s, server);
    s.read_timeout = read_timeout;
    return HttpClient(std::move(s));
  }

  static Fetched get(const HttpClient& c, const std::string& url, std::vector<HttpHeader> headers = {}) {
    Fetched f;
    ResponseHandler h;
    h.on_chunk = [&](std::span<const char> piece) {
      f.body.append(piece.data(), piece.size());
      return true;
    };
    f.result = c.send(HttpRequest{url, false, std::move(headers)}, h);
    return f;
  }
};

TEST_F(HttpClientTest, GetSendsOnlyTheUserAgentOfItsOwnAndStreamsTheBody) {
  std::string body(300000, 'x');
  for (size_t i = 0; i < body.size(); ++i) body[i] = char('a' + i % 26);
  server.put("/stable/file.bin", body);
  auto c = client();
  auto f = get(c, base + "stable/file.bin");
  ASSERT_TRUE(f.result) << f.result.error().message;
  EXPECT_EQ(f.result->status, 200);
  EXPECT_EQ(f.result->content_length, body.size());
  EXPECT_EQ(f.body, body);
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("user-agent"), "KorvalixSetup/1.0.0");
  EXPECT_EQ(reqs[0].host, test::primary_host());
  EXPECT_FALSE(reqs[0].header("range"));
  EXPECT_FALSE(reqs[0].header("accept-encoding"));
}

TEST_F(HttpClientTest, RequestHeadersReachTheServerAndResponseHeadersAreReadable) {
  server.put("/f", "0123456789");
  auto c = client();
  auto f = get(c, base + "f", {{"Range", "bytes=4-"}});
  ASSERT_TRUE(f.result) << f.result.error().message;
  EXPECT_EQ(f.result->status, 206);
  EXPECT_EQ(f.result->header("content-range"), "bytes 4-9/10");
  EXPECT_EQ(f.result->header("CONTENT-RANGE"), "bytes 4-9/10");
  EXPECT_EQ(f.body, "456789");
  EXPECT_EQ(server.requests().back().header("range"), "bytes=4-");
}

TEST_F(HttpClientTest, HeadReportsTheAnnouncedLengthOrNone) {
  server.put("/f", std::string(1234, 'z'));
  auto c = client();
  auto with = c.head(HttpRequest{base + "f"});
  ASSERT_TRUE(with) << with.error().message;
  EXPECT_EQ(with->status, 200);
  EXPECT_EQ(with->header("content-length"), "1234");
  EXPECT_EQ(server.requests().back().method, "HEAD");

  server.add_fault("/f", Fault{.kind = Fault::Kind::HeadNoLength});
  auto without = c.head(HttpRequest{base + "f"});
  ASSERT_TRUE(without) << without.error().message;
  EXPECT_FALSE(without->header("content-length"));
}

TEST_F(HttpClientTest, ErrorStatusIsAResponseNotAnError) {
  auto c = client();
  auto f = get(c, base + "missing");
  ASSERT_TRUE(f.result) << f.result.error().message;
  EXPECT_EQ(f.result->status, 404);
  server.add_fault("/x", Fault{.kind = Fault::Kind::Status, .status = 503});
  auto g = get(c, base + "x");
  ASSERT_TRUE(g.result) << g.result.error().message;
  EXPECT_EQ(g.result->status, 503);
}

TEST_F(HttpClientTest, RedirectRuleSeesResolvedTargetAndVisitedList) {
  server.put("/end", "done");
  server.add_fault("/a", Fault{.kind = Fault::Kind::Redirect, .location = "/b?q=1", .times = 0});
  server.add_fault("/b", Fault{.kind = Fault::Kind::Redirect, .status = 307, .location = "end", .times = 0});
  std::vector<RedirectAttempt> seen;
  auto c = client([&](const RedirectAttempt& a) -> RedirectAction {
    seen.push_back(a);
    return primary_only(a);
  });
  auto f = get(c, base + "a");
  ASSERT_TRUE(f.result) << f.result.error().message;
  EXPECT_EQ(f.result->status, 200);
  EXPECT_EQ(f.body, "done");
  EXPECT_EQ(f.result->url, base + "end");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].status, 302);
  EXPECT_EQ(seen[0].next_url, base + "b?q=1");
  EXPECT_EQ(seen[0].visited, std::vector<std::string>{base + "a"});
  EXPECT_EQ(seen[1].status, 307);
  EXPECT_EQ(seen[1].next_url, base + "end");
  EXPECT_EQ(seen[1].visited, (std::vector<std::string>{base + "a", base + "b?q=1"}));
}

TEST_F(HttpClientTest, StoppedRedirectIsTheResponse) {
  for (std::string target : {std::string("https://") + test::foreign_host() + "/x", "http://" + test::primary_host() + "/x"}) {
    server.add_fault("/r", Fault{.kind = Fault::Kind::Redirect, .location = target});
    auto c = client();
    auto f = get(c, base + "r");
    ASSERT_TRUE(f.result) << target << ": " << f.result.error().message;
    EXPECT_EQ(f.result->status, 302) << target;
    EXPECT_EQ(f.result->header("location"), target);
  }
  for (const auto& r : server.requests()) EXPECT_EQ(r.host, test::primary_host());
}

TEST_F(HttpClientTest, FourRedirectsAreFollowedTheFifthFails) {
  for (int i = 1; i <= 5; ++i)
    server.add_fault("/r" + std::to_string(i),
                     Fault{.kind = Fault::Kind::Redirect, .location = "/r" + std::to_string(i + 1), .times = 0});
  server.put("/r5", "five");
  server.put("/r6", "six");
  auto c = client();
  // /r2 → r3 → r4 → r5 → r6: four redirects, answer of the fifth address.
  auto four = get(c, base + "r2");
  ASSERT_TRUE(four.result) << four.result.error().message;
  EXPECT_EQ(four.body, "six");
  auto five = get(c, base + "r1");
  ASSERT_FALSE(five.result);
  EXPECT_EQ(five.result.error().kind, HttpError::Kind::Send);
  EXPECT_EQ(five.result.error().message, "çok fazla yönlendirme");
}

TEST_F(HttpClientTest, HeadStopReturnsWithoutReadingTheBody) {
  server.put("/big", std::string(4 << 20, 'b'));
  auto c = client();
  size_t got = 0;
  ResponseHandler h;
  h.on_head = [](const HttpResponse& r) { return r.status != 200; };
  h.on_chunk = [&](std::span<const char> p) {
    got += p.size();
    return true;
  };
  auto r = c.send(HttpRequest{base + "big"}, h);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(got, 0u);
}

TEST_F(HttpClientTest, HandlerCanAbortTheBody) {
  server.put("/big", std::string(4 << 20, 'b'));
  auto c = client();
  ResponseHandler h;
  h.on_chunk = [](std::span<const char>) { return false; };
  auto r = c.send(HttpRequest{base + "big"}, h);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, HttpError::Kind::Aborted);
}

TEST_F(HttpClientTest, BrokenBodyIsABodyError) {
  server.put("/f", std::string(100000, 'q'));
  server.add_fault("/f", Fault{.kind = Fault::Kind::DropAfter, .bytes = 5000});
  auto c = client();
  auto f = get(c, base + "f");
  ASSERT_FALSE(f.result);
  EXPECT_EQ(f.result.error().kind, HttpError::Kind::Body) << f.result.error().message;
  EXPECT_EQ(f.body.size(), 5000u);
}

TEST_F(HttpClientTest, ReadTimeOutBoundsEachGapNotTheWholeRequest) {
  server.put("/f", std::string(4000, 'q'));
  auto c = client(primary_only, std::chrono::milliseconds(1000));
  // 20 pieces with 150 ms between them: longer than the time-out in total, never a long gap.
  server.add_fault("/f", Fault{.kind = Fault::Kind::Trickle, .bytes = 200, .stall_ms = 150});
  auto steady = get(c, base + "f");
  ASSERT_TRUE(steady.result) << steady.result.error().message;
  EXPECT_EQ(steady.body.size(), 4000u);

  server.add_fault("/f", Fault{.kind = Fault::Kind::StallAfter, .bytes = 1000, .stall_ms = 5000});
  auto stalled = get(c, base + "f");
  ASSERT_FALSE(stalled.result);
  EXPECT_EQ(stalled.result.error().kind, HttpError::Kind::Body);
  EXPECT_EQ(stalled.body.size(), 1000u);
}

// An option curl refuses (here a text beyond its input limit) fails the request with the option's
// name; nothing is sent without it.
TEST_F(HttpClientTest, RefusedOptionFailsTheRequestNamingTheOption) {
  server.put("/f", "x");
  HttpSettings s = cdn_client_settings(primary_only);
  test::point_at(s, server);
  s.user_agent = std::string(8'000'001, 'a');
  HttpClient c(std::move(s));
  for (const bool head : {false, true}) {
    SCOPED_TRACE(head ? "HEAD" : "GET");
    auto r = head ? c.head(HttpRequest{base + "f"}) : get(c, base + "f").result;
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, HttpError::Kind::Send);
    EXPECT_NE(r.error().message.find("CURLOPT_USERAGENT"), std::string::npos) << r.error().message;
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClientTest, UntrustedCertificateFails) {
  server.put("/f", "x");
  HttpSettings s = cdn_client_settings(primary_only);
  test::point_at(s, server);
  s.ca_file = std::string(KORVALIX_SOURCE_DIR) + "/tests/fixtures/keys/demo.pub";  // no CA in it
  HttpClient c(std::move(s));
  auto f = get(c, base + "f");
  ASSERT_FALSE(f.result);
  EXPECT_EQ(f.result.error().kind, HttpError::Kind::Send);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClientTest, EnvironmentGivesTrustAndHostMapping) {
  server.put("/f", "from env");
  std::optional<HttpClient> built;
  {
    test::ScopedEnv trust("SSL_CERT_FILE", server.ca_file().string());
    test::ScopedEnv mapping("KORVALIX_CONNECT_TO", " " + server.connect_to() + " ");
    built.emplace(cdn_client_settings(primary_only));
  }
  const HttpClient& c = *built;
  EXPECT_EQ(c.settings().connect_to.size(), 3u);
  auto f = get(c, base + "f");
  ASSERT_TRUE(f.result) << f.result.error().message;
  EXPECT_EQ(f.body, "from env");
}

#ifndef _WIN32
// Behind a proxy (how a release build reaches anything where the network has one), the proxy's own
// answer to CONNECT is not the response: status, headers and body are the server's.
TEST_F(HttpClientTest, ThroughAProxyTheResponseIsTheServers) {
  server.put("/stable/file.bin", "through the tunnel");
  server.add_fault("/stable/missing", {.kind = Fault::Kind::Status, .status = 404});
  test::ConnectProxy proxy({test::primary_host()}, server.port());
  HttpSettings s = cdn_client_settings(primary_only);
  test::point_at(s, server);
  s.connect_to.clear();
  s.https_proxy = proxy.url();
  const HttpClient c(std::move(s));
  for (const auto& [path, status, body] : {std::tuple{"stable/file.bin", 200, "through the tunnel"},
                                           std::tuple{"stable/missing", 404, ""}}) {
    std::vector<long> heads;  // the status of every head the handler is given
    std::string got;
    ResponseHandler h;
    h.on_head = [&](const HttpResponse& r) {
      heads.push_back(r.status);
      return r.status == 200;
    };
    h.on_chunk = [&](std::span<const char> piece) {
      got.append(piece.data(), piece.size());
      return true;
    };
    auto result = c.send(HttpRequest{base + path, false, {}}, h);
    ASSERT_TRUE(result) << path << ": " << result.error().message;
    EXPECT_EQ(result->status, status) << path;
    EXPECT_EQ(heads, std::vector<long>{status}) << path;
    EXPECT_EQ(got, body) << path;
  }
  EXPECT_EQ(server.requests_for("/stable/file.bin").size(), 1u);
}
#endif

TEST(HttpClientSettings, CdnSettingsAreTheFixedOnes) {
  auto s = cdn_client_settings(nullptr);
  EXPECT_EQ(s.user_agent, "KorvalixSetup/1.0.0");
  EXPECT_EQ(s.connect_timeout, std::chrono::seconds(15));
  EXPECT_EQ(s.read_timeout, std::chrono::seconds(15));
  EXPECT_FALSE(s.https_only);
}

TEST(HttpClientSettings, ProxiesComeFromEitherCase) {
  HttpSettings s;
  {
    test::ScopedEnv https("https_proxy", "http://lower:1");
    test::ScopedEnv http("HTTP_PROXY", "http://upper:2");
    test::ScopedEnv no("no_proxy", "localhost");
    load_environment_settings(s);
  }
  EXPECT_EQ(s.https_proxy, "http://lower:1");
  EXPECT_EQ(s.http_proxy, "http://upper:2");
  EXPECT_EQ(s.no_proxy, "localhost");
}

TEST(CaBundle, TakesTheCertificatesOfTheFileThenOfTheFolderInNameOrder) {
  test::TempDir dir;
  auto cert = [](const std::string& body) {
    return "-----BEGIN CERTIFICATE-----\n" + body + "\n-----END CERTIFICATE-----";
  };
  auto write = [&](const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  };
  write(dir.path() / "bundle.pem", "comment\n" + cert("FILE") + "\n");
  write(dir.path() / "certs" / "b.0", cert("B1") + "\nbetween\n" + cert("B2") + "\n");
  write(dir.path() / "certs" / "a.0", "-----BEGIN PRIVATE KEY-----\nKEY\n-----END PRIVATE KEY-----\n" + cert("A"));
  write(dir.path() / "certs" / "c.pem", cert("UNFINISHED").substr(0, 40));
  write(dir.path() / "certs" / "sub" / "d.0", cert("SUB"));

  const std::string certs = (dir.path() / "certs").string();
  EXPECT_EQ(ca_bundle(std::nullopt, certs), cert("A") + "\n" + cert("B1") + "\n" + cert("B2") + "\n");
  EXPECT_EQ(ca_bundle((dir.path() / "bundle.pem").string(), certs),
            cert("FILE") + "\n" + cert("A") + "\n" + cert("B1") + "\n" + cert("B2") + "\n");
  EXPECT_EQ(ca_bundle(std::nullopt, (dir.path() / "none").string()), "");
}

}  // namespace
}  // namespace korvalix
