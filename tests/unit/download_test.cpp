/*
 * Integration tests run download_installer_blocking against a local HTTPS test server that injects
 * faults, and fix the resumable download protocol. A download writes into a partial file from
 * partial_path and records its address in a side file from address_path, and only a finished
 * download is left as the installer. A later attempt resumes with a Range request from the partial
 * size only when both side files are there and the address matches. The tests cover 416 handling,
 * ignored ranges, totals of resumed answers, status and redirect errors, address filtering,
 * cancellation at each stage, stalls and local I/O errors. A second fixture drives report_progress
 * with fixed time points to pin the speed window and the publishing interval.
 */
#include "download.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <string>
#include <vector>

#include "https_server.h"
#include "net_fixture.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace korvalix {
namespace {
using download_error::Cancelled;
using download_error::HttpStatus;
using download_error::Io;
using download_error::Network;
using test::Fault;
using test::HttpsServer;
using test::slurp;
using test::spit;

// One progress callback. total is nullopt when the length is unknown, and downloaded includes
// bytes already in the partial file on a resume.
struct Call {
  std::optional<std::uint64_t> total;
  std::uint64_t downloaded;
};

// Members initialise in declaration order, so server and dir exist before installer, url and
// client are built from them. content is 600 KiB (614400 bytes), so offsets such as 200000 fall
// inside the body and a download spans several chunks.
class DownloadTest : public ::testing::Test {
 protected:
  HttpsServer server{test::server_hosts()};
  test::TempDir dir;
  std::filesystem::path installer = dir / "Korvalix-Setup.exe";
  std::string content = test::pattern_bytes(600 * 1024);
  std::string url = HttpsServer::base_url(test::primary_host()) + "releases/Korvalix-Setup.exe";
  std::atomic<bool> cancelled{false};
  std::vector<Call> calls;
  HttpClient client = make_client();

  // Every test starts with the whole installer served at the release path, and faults are added
  // per test on top of that.
  void SetUp() override { server.put("/releases/Korvalix-Setup.exe", content); }

  // The client starts from the CDN settings with the CDN redirect policy and is pointed at the
  // test server. A short read time-out lets the stall tests fail fast.
  HttpClient make_client(std::chrono::milliseconds read_timeout = std::chrono::seconds(15)) {
    HttpSettings s = cdn_client_settings(cdn_redirect_policy);
    test::point_at(s, server);
    s.read_timeout = read_timeout;
    return HttpClient(std::move(s));
  }

  // The progress log and the server's request log are cleared first, so assertions see only this
  // attempt. A null pointer means the fixture's client.
  std::expected<void, DownloadError> attempt(const HttpClient* c = nullptr) {
    calls.clear();
    server.clear_requests();
    return download_installer_blocking(c ? *c : client, url, installer, cancelled,
                                       [&](std::optional<std::uint64_t> t, std::uint64_t d) {
                                         calls.push_back({t, d});
                                       });
  }

  std::vector<test::RecordedRequest> gets() const { return server.requests_for("/releases/Korvalix-Setup.exe"); }
  std::filesystem::path part() const { return partial_path(installer); }
  std::filesystem::path part_url() const { return address_path(installer); }
};

// A fresh download sends one GET without Range. The first callback has 0 bytes and the full total,
// the last has the full size, and counts never fall in between.
TEST_F(DownloadTest, FirstDownloadLeavesOnlyTheInstaller) {
  auto r = attempt();
  ASSERT_TRUE(r) << r.error().index();
  EXPECT_EQ(slurp(installer), content);
  EXPECT_FALSE(std::filesystem::exists(part()));
  EXPECT_FALSE(std::filesystem::exists(part_url()));
  ASSERT_EQ(gets().size(), 1u);
  EXPECT_FALSE(gets()[0].header("range"));
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls.front().downloaded, 0u);
  EXPECT_EQ(calls.front().total, content.size());
  EXPECT_EQ(calls.back().downloaded, content.size());
  for (size_t i = 1; i < calls.size(); ++i) EXPECT_GE(calls[i].downloaded, calls[i - 1].downloaded);
}

// The cut after 200000 bytes leaves exactly those bytes in the partial file and the URL in the
// address file. The next attempt therefore asks for "bytes=200000-" and reports 200000 with the
// full total from its first callback.
TEST_F(DownloadTest, BrokenConnectionResumesWithARangeFromThePartialSize) {
  server.add_fault("/releases/Korvalix-Setup.exe", Fault{.kind = Fault::Kind::DropAfter, .bytes = 200000});
  auto first = attempt();
  ASSERT_FALSE(first);
  EXPECT_TRUE(std::holds_alternative<Network>(first.error()));
  EXPECT_EQ(std::filesystem::file_size(part()), 200000u);
  EXPECT_EQ(slurp(part_url()), url);  // exactly the address, no line end
  EXPECT_FALSE(std::filesystem::exists(installer));

  auto second = attempt();
  ASSERT_TRUE(second);
  ASSERT_EQ(gets().size(), 1u);
  EXPECT_EQ(gets()[0].header("range"), "bytes=200000-");
  EXPECT_EQ(calls.front().downloaded, 200000u);
  EXPECT_EQ(calls.front().total, content.size());
  EXPECT_EQ(slurp(installer), content);
  EXPECT_FALSE(std::filesystem::exists(part()));
}

// A resume needs both side files and an address that decodes as UTF-8 and, after trimming blanks
// and line ends, equals url. Otherwise the attempt starts from zero with no Range header. Either
// way, a finished download removes the address file.
TEST_F(DownloadTest, SideFilesDecideBetweenResumeAndStartingOver) {
  struct Case {
    const char* name;
    std::optional<std::string> address;  // content of ".part.url", none: missing
    bool partial;                        // whether ".part" holds the first 1000 bytes
    bool resumes;
  };
  const std::string other = HttpsServer::base_url(test::primary_host()) + "releases/old.exe";
  const Case cases[] = {
      {"matching address", url, true, true},
      {"address with line end and blanks", "  " + url + "\r\n", true, true},
      {"other address", other, true, false},
      {"address file missing", std::nullopt, true, false},
      {"partial file missing", url, false, false},
      {"address not UTF-8", url + "\xff", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(installer);
    // Each case starts from nothing, since files left by the previous case would change the
    // decision.
    discard_partial_download_now(installer);
    if (c.address) spit(part_url(), *c.address);
    if (c.partial) spit(part(), content.substr(0, 1000));
    auto r = attempt();
    ASSERT_TRUE(r);
    ASSERT_EQ(gets().size(), 1u);
    EXPECT_EQ(gets()[0].header("range").has_value(), c.resumes);
    EXPECT_EQ(calls.front().downloaded, c.resumes ? 1000u : 0u);
    EXPECT_EQ(slurp(installer), content);
    EXPECT_FALSE(std::filesystem::exists(part_url()));
  }
}

// The partial file is 11 bytes longer than the content, so the Range asks for "bytes=614411-" and
// the server answers 416. Within the same attempt the download then drops the partial data and
// sends a second GET without Range.
TEST_F(DownloadTest, RangeBeyondTheFileDraws416AndStartsOverInTheSameAttempt) {
  spit(part_url(), url);
  spit(part(), content + "extra bytes");
  auto r = attempt();
  ASSERT_TRUE(r);
  auto g = gets();
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].header("range"), "bytes=" + std::to_string(content.size() + 11) + "-");
  EXPECT_FALSE(g[1].header("range"));
  EXPECT_EQ(slurp(installer), content);
}

// A 416 to a request that carried no Range cannot come from a stale partial file, so it is
// reported as a status error and not retried.
TEST_F(DownloadTest, Status416WithoutRangeIsAStatusError) {
  server.add_fault("/releases/Korvalix-Setup.exe", Fault{.kind = Fault::Kind::Status, .status = 416});
  auto r = attempt();
  ASSERT_FALSE(r);
  EXPECT_EQ(std::get<HttpStatus>(r.error()).status, 416);
}

// The server answers the Range with the full body. The 5000 wrong bytes are truncated, writing
// starts again at offset 0, and progress restarts at 0.
TEST_F(DownloadTest, IgnoredRangeTruncatesAndWritesFromZero) {
  spit(part_url(), url);
  spit(part(), std::string(5000, 'X'));  // wrong bytes: must not survive
  server.add_fault("/releases/Korvalix-Setup.exe", Fault{.kind = Fault::Kind::IgnoreRange});
  auto r = attempt();
  ASSERT_TRUE(r);
  EXPECT_EQ(gets()[0].header("range"), "bytes=5000-");
  EXPECT_EQ(calls.front().downloaded, 0u);
  EXPECT_EQ(calls.front().total, content.size());
  EXPECT_EQ(slurp(installer), content);
}

// On a resume from 4096 bytes, the full total is reported whether Content-Range names it, has "*",
// or is missing. In the last two cases the total comes from the offset plus the remaining length,
// 4096 + 610304 = 614400.
TEST_F(DownloadTest, TotalOfAResumedAnswer) {
  struct Case {
    const char* name;
    std::optional<Fault::Kind> fault;
    bool expect_total;
  };
  // The server's Content-Length is the remaining bytes, so every known total is the full size.
  const Case cases[] = {
      {"Content-Range with total", std::nullopt, true},
      {"Content-Range with *", Fault::Kind::RangeTotalStar, true},
      {"no Content-Range", Fault::Kind::RangeNoHeader, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(installer);
    spit(part_url(), url);
    spit(part(), content.substr(0, 4096));
    if (c.fault) server.add_fault("/releases/Korvalix-Setup.exe", Fault{.kind = *c.fault});
    auto r = attempt();
    ASSERT_TRUE(r);
    EXPECT_EQ(calls.front().downloaded, 4096u);
    EXPECT_EQ(calls.front().total, content.size());
    EXPECT_EQ(slurp(installer), content);
  }
}

// The server names a total 100 bytes larger than it sends. The error gives received over named
// bytes, for example 614400/614500. The partial and address files stay, so a later attempt can
// resume.
TEST_F(DownloadTest, BodyShortOfTheNamedTotalFailsAndKeepsThePartialFile) {
  spit(part_url(), url);
  spit(part(), content.substr(0, 4096));
  server.add_fault("/releases/Korvalix-Setup.exe", Fault{.kind = Fault::Kind::ShortTotal, .bytes = 100});
  auto r = attempt();
  ASSERT_FALSE(r);
  EXPECT_EQ(std::get<Network>(r.error()).message,
            fmt::format("eksik indirme: {}/{}", content.size(), content.size() + 100));
  EXPECT_FALSE(std::filesystem::exists(installer));
  EXPECT_EQ(slurp(part()), content);
  EXPECT_TRUE(std::filesystem::exists(part_url()));
}

// With no length the body ends when the connection closes. Every callback then has an empty total,
// and no length check is made.
TEST_F(DownloadTest, UnknownLengthGivesNoTotalAndNoLengthCheck) {
  if (test::under_wine()) GTEST_SKIP() << "Wine's Schannel does not report the server's close_notify";
  server.add_fault("/releases/Korvalix-Setup.exe", Fault{.kind = Fault::Kind::NoLength});
  auto r = attempt();
  ASSERT_TRUE(r);
  for (const auto& c : calls) EXPECT_FALSE(c.total);
  EXPECT_EQ(calls.back().downloaded, content.size());
  EXPECT_EQ(slurp(installer), content);
}

// Error answers and refused redirects (to a foreign host, or to plain http) become HttpStatus with
// the server's code. No installer is written, and no request ever reaches the foreign host.
TEST_F(DownloadTest, ServerAndRedirectAnswersAreStatusErrors) {
  struct Case {
    Fault fault;
    long status;
  };
  const Case cases[] = {
      {Fault{.kind = Fault::Kind::Status, .status = 404}, 404},
      {Fault{.kind = Fault::Kind::Status, .status = 503}, 503},
      {Fault{.kind = Fault::Kind::Redirect, .location = std::string("https://") + test::foreign_host() + "/x.exe"}, 302},
      {Fault{.kind = Fault::Kind::Redirect, .location = "http://" + test::primary_host() + "/x.exe"}, 302},
  };
  for (const auto& c : cases) {
    server.add_fault("/releases/Korvalix-Setup.exe", c.fault);
    auto r = attempt();
    ASSERT_FALSE(r);
    EXPECT_EQ(std::get<HttpStatus>(r.error()).status, c.status);
    EXPECT_FALSE(std::filesystem::exists(installer));
  }
  for (const auto& req : server.requests()) EXPECT_NE(req.host, test::foreign_host());
}

// A redirect to the secondary host is allowed by the redirect policy, and the installer comes from
// there.
TEST_F(DownloadTest, AllowedRedirectIsFollowed) {
  server.put("/moved/Korvalix-Setup.exe", content, test::secondary_host());
  server.add_fault("/releases/Korvalix-Setup.exe",
                   Fault{.kind = Fault::Kind::Redirect,
                         .location = HttpsServer::base_url(test::secondary_host()) + "moved/Korvalix-Setup.exe"});
  ASSERT_TRUE(attempt());
  EXPECT_EQ(slurp(installer), content);
}

// Addresses that the address rule and a naive URL reader read differently, given as the manifest's
// installer address and as a redirect target, with the program's own client reaching the local
// server through the development host mapping: whatever is accepted goes to a download server, and
// no request carries credentials.
TEST_F(DownloadTest, AddressesReadTwoWaysReachOnlyTheServersAndCarryNoCredentials) {
  // This client is built like the program's own, from the environment. SSL_CERT_FILE trusts the
  // test CA, KORVALIX_CONNECT_TO maps the hosts to the local server, and the proxy variables are
  // cleared so no proxy sits in the way. The deque keeps each ScopedEnv in place as more are
  // added, and all of them live until the block closes, after build_cdn_client has run.
  std::shared_ptr<HttpClient> mapped;
  {
    std::deque<test::ScopedEnv> env;
    env.emplace_back("SSL_CERT_FILE", server.ca_file().string());
    env.emplace_back("KORVALIX_CONNECT_TO", server.connect_to());
    for (const char* v : {"SSL_CERT_DIR", "HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"})
      env.emplace_back(v, std::nullopt);
    mapped = build_cdn_client();
  }

  const std::string p = test::primary_host();
  const std::string s = test::secondary_host();
  const std::string e = test::foreign_host();
  std::string p_encoded;
  // Dots become %2E, so the case checks that a percent-encoded host is read as the plain host.
  for (char c : p) p_encoded += c == '.' ? std::string("%2E") : std::string(1, c);
  const std::string file = "/releases/Korvalix-Setup.exe";
  server.put(file, content, s);
  struct Case {
    std::string url;
    bool allowed;
    bool completes;  // reaches the installer itself
  };
  // allowed is is_allowed_url's verdict. completes is whether the installer itself arrives: an
  // accepted address whose path differs from the served file reaches a server but gets no
  // installer.
  const std::vector<Case> addresses = {
      {"https://" + p + "\\@" + e + file, true, false},  // host p, path "/@e/..."
      {"https://" + e + "\\@" + p + file, false, false},
      {"https://" + p + "%5C@" + e + file, false, false},
      {"https://" + p + ":443@" + e + file, false, false},
      {"https://user:secret@" + p + file, true, true},
      {"https://" + p + "@" + s + file, true, true},
      {"https://" + e + "#@" + p + file, false, false},
      {"https://" + p + "#@" + e + file, true, false},
      {"https://" + p + file + "#@" + e, true, true},
      {"https://" + p_encoded + file, true, true},
      {"https://" + p + "%00." + e + file, false, false},
      {"https://" + p + "\x01" + file, false, false},
      {"https://" + p.substr(0, 3) + "\t" + p.substr(3) + file, true, true},
      {"https://" + p + "\n." + e + file, false, false},
      {" https:\\\\" + p + "\\releases\\Korvalix-Setup.exe\n", true, true},
  };
  for (const auto& c : addresses) {
    SCOPED_TRACE(c.url);
    // Asserting the rule first keeps a change in is_allowed_url apart from a change in what the
    // download does.
    ASSERT_EQ(is_allowed_url(c.url), c.allowed);
    std::filesystem::remove(installer);
    server.clear_requests();
    auto r = download_installer_blocking(*mapped, c.url, installer, cancelled, [](auto, auto) {});
    EXPECT_EQ(r.has_value(), c.completes);
    // An accepted address always makes a request, and a refused one sends nothing.
    EXPECT_EQ(server.requests().empty(), !c.allowed);
    // Every request that is made must go to one of the two download hosts, with SNI matching the
    // host and no Authorization header, even when the address holds user:secret.
    for (const auto& req : server.requests()) {
      EXPECT_TRUE(req.host == p || req.host == s) << req.host;
      EXPECT_EQ(req.sni, req.host);
      EXPECT_FALSE(req.header("authorization").has_value());
    }
  }

  struct Redirect {
    std::string location;
    bool followed;
  };
  // The same kind of addresses, now as Location values of a 302 from /r/moved on the primary host.
  // followed means a second request was sent.
  const std::vector<Redirect> redirects = {
      {"https://" + e + "\\@" + s + file, false},
      {"https://" + s + "\\@" + e + file, true},
      {"//" + e + "\\@" + p + file, false},
      {"\\\\" + e + file, false},
      {"/\\" + e + file, false},
      {"https://user:secret@" + s + file, true},
      {"https://" + p + "%2F@" + e + file, false},
      {"https://" + s + "#@" + e + "/", true},
      {"../releases/Korvalix-Setup.exe?from=\\@" + e, true},
  };
  url = "https://" + p + "/r/moved";
  for (const auto& c : redirects) {
    SCOPED_TRACE(c.location);
    std::filesystem::remove(installer);
    server.clear_requests();
    server.add_fault("/r/moved", Fault{.kind = Fault::Kind::Redirect, .location = c.location});
    auto r = download_installer_blocking(*mapped, url, installer, cancelled, [](auto, auto) {});
    // A refused redirect stops at the first request and surfaces as status 302.
    EXPECT_EQ(server.requests().size(), c.followed ? 2u : 1u);
    if (!c.followed) {
      ASSERT_FALSE(r);
      EXPECT_EQ(std::get<HttpStatus>(r.error()).status, 302);
    }
    for (const auto& req : server.requests()) {
      EXPECT_TRUE(req.host == p || req.host == s) << req.host;
      EXPECT_EQ(req.sni, req.host);
      EXPECT_FALSE(req.header("authorization").has_value());
    }
  }
}

// A foreign host is refused before any request or file work, so the existing partial file keeps
// its "keep" bytes.
TEST_F(DownloadTest, AddressOffTheServersIsRefusedBeforeAnything) {
  url = std::string("https://") + test::foreign_host() + "/Korvalix-Setup.exe";
  spit(part(), "keep");
  auto r = attempt();
  ASSERT_FALSE(r);
  EXPECT_EQ(std::get<Network>(r.error()).message, "izinli olmayan adres: " + url);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(slurp(part()), "keep");
}

// The cancel flag is already set, so the attempt ends as Cancelled before a request is sent.
TEST_F(DownloadTest, CancelBeforeTheRequestSendsNothing) {
  cancelled = true;
  auto r = attempt();
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::holds_alternative<Cancelled>(r.error()));
  EXPECT_TRUE(server.requests().empty());
}

// The first callback comes with the head and sets the flag. The flag is checked before each chunk
// is written, so the partial file exists but stays at 0 bytes.
TEST_F(DownloadTest, CancelDuringTheBodyStopsAtTheNextChunkWithoutWritingIt) {
  auto r = download_installer_blocking(client, url, installer, cancelled,
                                       [&](std::optional<std::uint64_t>, std::uint64_t) { cancelled = true; });
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::holds_alternative<Cancelled>(r.error()));
  EXPECT_EQ(std::filesystem::file_size(part()), 0u);
  EXPECT_FALSE(std::filesystem::exists(installer));
}

// A cancel made while the body is awaited, met by a time-out or a broken stream: the cancel wins.
TEST_F(DownloadTest, CancelWinsOverTheErrorThatEndsTheWait) {
  // A 500 ms read time-out ends the 5000 ms stall early, so both faults end the wait with an error
  // while the flag is set.
  auto impatient = make_client(std::chrono::milliseconds(500));
  const Fault faults[] = {
      Fault{.kind = Fault::Kind::StallAfter, .bytes = 0, .stall_ms = 5000},  // head, then silence: time-out
      Fault{.kind = Fault::Kind::DropAfter, .bytes = 0},                     // head, then the cut
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(static_cast<int>(fault.kind));
    cancelled = false;
    server.add_fault("/releases/Korvalix-Setup.exe", fault);
    // The first progress call comes with the head; no chunk follows to see the cancel.
    auto r = download_installer_blocking(impatient, url, installer, cancelled,
                                         [&](std::optional<std::uint64_t>, std::uint64_t) { cancelled = true; });
    ASSERT_FALSE(r);
    EXPECT_TRUE(std::holds_alternative<Cancelled>(r.error()));
  }
}

// A head that never comes, or comes a byte at a time: the cancel ends the request where it waits,
// long before the server would have answered (the client's time-out is longer still).
TEST_F(DownloadTest, CancelEndsTheRequestWhileItsHeadIsAwaited) {
  // The ten-minute time-out makes sure only the cancel can end these waits within the 30 seconds
  // allowed below.
  const auto patient = make_client(std::chrono::minutes(10));
  const Fault faults[] = {
      Fault{.kind = Fault::Kind::HeadSilence, .stall_ms = 45000},
      Fault{.kind = Fault::Kind::HeadTrickle, .bytes = 1, .stall_ms = 500},  // some 40 s for the head
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(static_cast<int>(fault.kind));
    cancelled = false;
    server.clear_requests();
    server.add_fault("/releases/Korvalix-Setup.exe", fault);
    // The download runs on its own thread so this thread can set the flag while the request waits
    // for its head.
    auto outcome = std::async(std::launch::async, [&] {
      return download_installer_blocking(patient, url, installer, cancelled, [](auto, auto) {});
    });
    // The cancel is set only after the server has seen the request, so the test exercises a cancel
    // during the wait rather than before sending.
    ASSERT_TRUE(test::wait_for_request(server, "/releases/Korvalix-Setup.exe"));
    cancelled = true;
    ASSERT_EQ(outcome.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto r = outcome.get();
    ASSERT_FALSE(r);
    EXPECT_TRUE(std::holds_alternative<Cancelled>(r.error())) << r.error().index();
    EXPECT_FALSE(std::filesystem::exists(part()));  // no head, so nothing was opened for the body
    EXPECT_FALSE(std::filesystem::exists(installer));
  }
}

// The body stalls for 5000 ms after 100000 bytes, longer than the 800 ms read time-out. This gives
// a Network error, and the partial file keeps the 100000 bytes for a resume.
TEST_F(DownloadTest, StalledBodyIsANetworkFailure) {
  auto impatient = make_client(std::chrono::milliseconds(800));
  server.add_fault("/releases/Korvalix-Setup.exe",
                   Fault{.kind = Fault::Kind::StallAfter, .bytes = 100000, .stall_ms = 5000});
  auto r = attempt(&impatient);
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::holds_alternative<Network>(r.error()));
  EXPECT_EQ(std::filesystem::file_size(part()), 100000u);
}

// The installer's folder does not exist. The local failure surfaces as Io, and since no request is
// made it is found before anything is sent.
TEST_F(DownloadTest, LocalFileErrorsAreIo) {
  installer = dir / "missing-folder" / "Korvalix-Setup.exe";
  auto r = attempt();
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::holds_alternative<Io>(r.error()));
  EXPECT_TRUE(server.requests().empty());
}

// --- progress reporter ---

class ReporterTest : public ::testing::Test {
 protected:
  SetupState state;
  int published = 0;
  // state receives the progress values, and the callback counts how many times they are published.
  ProgressReporter reporter{{}, std::nullopt, &state, [this] { ++published; }};
  // The start point is 1000 s, an arbitrary steady-clock time, so all offsets lie after it.
  std::chrono::steady_clock::time_point t0{std::chrono::seconds(1000)};
  void call(std::chrono::nanoseconds at, std::uint64_t downloaded, std::optional<std::uint64_t> total = 1000000) {
    report_progress(reporter, total, downloaded, t0 + at);
  }
};

// Speed is the byte difference over the time difference between the newest sample and the oldest
// sample at most 2 s old. At 2000 ms that is (5000 − 0) / 2 s = 2500. At 3000 ms plus 1 ns both
// older samples are dropped, leaving (6000 − 5000) / 1.000000001 s.
TEST_F(ReporterTest, SpeedOverTheTwoSecondWindow) {
  using std::chrono::milliseconds;
  using std::chrono::nanoseconds;
  call(nanoseconds(0), 0);
  EXPECT_EQ(state.progress->bytesPerSec, 0.0);  // one sample
  call(milliseconds(1000), 1000);
  EXPECT_DOUBLE_EQ(state.progress->bytesPerSec, 1000.0);
  call(milliseconds(2000), 5000);  // the first sample is exactly 2 s old: it stays
  EXPECT_DOUBLE_EQ(state.progress->bytesPerSec, 2500.0);
  call(milliseconds(3000) + nanoseconds(1), 6000);  // 1000 ms sample is 2.000000001 s old: dropped
  EXPECT_NEAR(state.progress->bytesPerSec, 1000.0 / 1.000000001, 1e-6);
  EXPECT_EQ(state.progress->downloaded, 6000u);
  EXPECT_EQ(state.progress->total, 1000000u);
}

// A zero time span or a falling count gives 0 instead of a division by zero or a negative speed. A
// missing total leaves the state's total empty.
TEST_F(ReporterTest, SameInstantAndFallingCountsGiveZeroSpeed) {
  using std::chrono::milliseconds;
  call(milliseconds(0), 500);
  call(milliseconds(0), 900);
  EXPECT_EQ(state.progress->bytesPerSec, 0.0);
  ProgressReporter fresh{{}, std::nullopt, &state, [] {}};
  report_progress(fresh, std::nullopt, 5000, t0);
  report_progress(fresh, std::nullopt, 0, t0 + milliseconds(500));  // restarted from zero
  EXPECT_EQ(state.progress->bytesPerSec, 0.0);
  EXPECT_FALSE(state.progress->total);
}

// Publishing happens on the first call, then once at least 100 ms have passed since the last
// publish, and at once when downloaded reaches a known total. Without a total that shortcut is
// gone: 160 ms is only 10 ms after the last publish, while 250 ms is 100 ms after it.
TEST_F(ReporterTest, PublishesFirstThenEveryHundredMillisecondsAndAlwaysTheCompletion) {
  using std::chrono::milliseconds;
  call(milliseconds(0), 0);
  EXPECT_EQ(published, 1);
  call(milliseconds(50), 10);
  EXPECT_EQ(published, 1);
  EXPECT_EQ(state.progress->downloaded, 10u);  // written even when not published
  call(milliseconds(100), 20);
  EXPECT_EQ(published, 2);
  call(milliseconds(150), 1000000);  // completion within the interval
  EXPECT_EQ(published, 3);
  // Without a total the last call publishes only after the interval.
  call(milliseconds(160), 30, std::nullopt);
  EXPECT_EQ(published, 3);
  call(milliseconds(250), 40, std::nullopt);
  EXPECT_EQ(published, 4);
}

}  // namespace
}  // namespace korvalix
