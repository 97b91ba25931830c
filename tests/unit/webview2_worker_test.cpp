// The bootstrapper worker against a local HTTPS server standing in for Microsoft's hosts,
// with a shell script standing in for the bootstrapper.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "endpoints.h"
#include "https_server.h"
#include "runtime_bootstrap.h"
#include "temp_dir.h"

namespace korvalix {
namespace {

using test::Fault;
using test::HttpsServer;
using test::TempDir;

// Builds a host name under the Microsoft domain from settings: "go" gives "go." followed by that
// domain. The fixture's server answers for names made this way.
std::string ms_host(const std::string& sub) { return sub + "." + std::string(settings::microsoft_domain); }
const std::string kOutsider = "outsider.example";
// The domain text with "not" glued on and no dot between them. It ends like Microsoft's domain but
// is not one of its subdomains, so a check on the suffix alone would let it through.
const std::string kLookalike = "not" + std::string(settings::microsoft_domain);

// Path part of the bootstrapper link, which the server matches without the query.
std::string link_path() {
  std::string url(settings::webview2_bootstrapper_url);
  // Skips past the scheme's "//" and finds the first slash after the host, so the result starts at
  // the path.
  auto start = url.find('/', url.find("//") + 2);
  // Stops before the query. With no '?', find gives npos, and substr then takes the rest of the
  // link.
  return url.substr(start, url.find('?') - start);
}

// Exits with `code` after writing its one raw argument beside itself.
std::string standin_bootstrapper(int code) {
  // Only "$1" is recorded, with printf '%s' and no newline. Finding "/silent /install" in args.txt
  // therefore shows that both switches arrived together as the first argument.
  return "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/args.txt\"\nexit " + std::to_string(code) +
         "\n";
}

class BootstrapWorker : public testing::Test {
 protected:
  BootstrapWorker()
      : server_({ms_host("go"), ms_host("download"), kOutsider, kLookalike}) {
    // TLS verification in the process under test uses the server's own CA file.
    setenv("SSL_CERT_FILE", server_.ca_file().c_str(), 1);
    // Gives the worker the server's connect_to() value, so the listed host names reach the local
    // server.
    setenv("KORVALIX_CONNECT_TO", server_.connect_to().c_str(), 1);
    // Clears proxy variables and any extra certificate directory from the environment, so neither
    // takes part in the requests.
    for (const char* v : {"SSL_CERT_DIR", "HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy",
                          "ALL_PROXY", "all_proxy"})
      unsetenv(v);
  }

  std::filesystem::path folder() const { return temp_.path() / "Korvalix-Setup"; }
  std::filesystem::path file() const { return folder() / "MicrosoftEdgeWebview2Setup.exe"; }
  bool ran() const { return std::filesystem::exists(folder() / "args.txt"); }

  std::shared_ptr<BootstrapProgress> run() {
    auto p = std::make_shared<BootstrapProgress>();
    // Every run uses a fresh progress object and the configured link; the worker sets the phase
    // and counters on it.
    run_webview2_bootstrap(p, temp_.path(), settings::webview2_bootstrapper_url);
    return p;
  }

  HttpsServer server_;
  TempDir temp_;
};

TEST_F(BootstrapWorker, DownloadsRunsSilentlyAndDeletes) {
  const std::string body = standin_bootstrapper(0);
  server_.put(link_path(), body, ms_host("go"));
  auto p = run();
  EXPECT_EQ(p->phase, BootstrapPhase::Done);
  // With a length announced, total is that length and downloaded counts every byte received.
  EXPECT_EQ(p->total, body.size());
  EXPECT_EQ(p->downloaded, body.size());
  EXPECT_EQ(test::slurp(folder() / "args.txt"), "/silent /install");
  // After a successful run the downloaded bootstrapper is deleted.
  EXPECT_FALSE(std::filesystem::exists(file()));
  auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  // Exactly one plain GET, sent without a User-Agent header.
  EXPECT_FALSE(reqs[0].header("user-agent").has_value());
}

// A "Korvalix-Setup" others can change (as another user's in a shared temporary folder) is not
// downloaded into or run from.
TEST_F(BootstrapWorker, FolderOthersCanChangeFailsBeforeTheDownload) {
  server_.put(link_path(), standin_bootstrapper(0), ms_host("go"));
  std::filesystem::create_directories(folder());
  // perms::all lets group and others write to the folder. The worker must refuse it before making
  // any request.
  std::filesystem::permissions(folder(), std::filesystem::perms::all);
  auto p = run();
  EXPECT_EQ(p->phase, BootstrapPhase::Failed);
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_FALSE(ran());
}

TEST_F(BootstrapWorker, NonZeroExitFailsAndStillDeletes) {
  server_.put(link_path(), standin_bootstrapper(1602), ms_host("go"));
  auto p = run();
  EXPECT_EQ(p->phase, BootstrapPhase::Failed);
  EXPECT_TRUE(ran());
  // The script ran and exited with 1602, yet the file is still removed.
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(BootstrapWorker, NoAnnouncedLengthLeavesTotalAtZero) {
  const std::string body = standin_bootstrapper(0) + std::string(50000, '#');
  server_.put(link_path(), body, ms_host("go"));
  // The server sends no length. Total stays 0, while downloaded still counts the whole body.
  server_.add_fault(link_path(), Fault{.kind = Fault::Kind::NoLength});
  auto p = run();
  EXPECT_EQ(p->phase, BootstrapPhase::Done);
  EXPECT_EQ(p->total, 0u);
  EXPECT_EQ(p->downloaded, body.size());
}

TEST_F(BootstrapWorker, CancelWhileStreamingStopsAndNeverRuns) {
  const std::string body = standin_bootstrapper(0) + std::string(64 * 1024, '#');
  server_.put(link_path(), body, ms_host("go"));
  // The first 4 KiB, then silence until the server cuts the connection.
  server_.add_fault(link_path(), Fault{.kind = Fault::Kind::StallAfter, .bytes = 4096, .stall_ms = 1500});
  auto p = std::make_shared<BootstrapProgress>();
  // Spins until the 4096 bytes sent before the stall are counted, then asks for a cancel while the
  // worker waits on the silent connection.
  std::thread canceller([p] {
    while (p->downloaded.load() < 4096) std::this_thread::yield();
    p->cancel_requested = true;
  });
  run_webview2_bootstrap(p, temp_.path(), settings::webview2_bootstrapper_url);
  canceller.join();
  EXPECT_EQ(p->phase, BootstrapPhase::Failed);
  // Nothing past the stall is counted, and the file on disk holds exactly those bytes.
  EXPECT_EQ(p->downloaded, 4096u);
  // The partial file stays, holding exactly what was counted.
  EXPECT_EQ(std::filesystem::file_size(file()), 4096u);
  EXPECT_FALSE(ran());
}

TEST_F(BootstrapWorker, CancelMidBodyStopsAtTheNextPiece) {
  // A 32 MiB body, so the cancel is seen long before the body ends.
  const std::string body = standin_bootstrapper(0) + std::string(32 * 1024 * 1024, '#');
  server_.put(link_path(), body, ms_host("go"));
  auto p = std::make_shared<BootstrapProgress>();
  std::thread canceller([p] {
    while (p->downloaded.load() == 0) std::this_thread::yield();
    p->cancel_requested = true;
  });
  run_webview2_bootstrap(p, temp_.path(), settings::webview2_bootstrapper_url);
  canceller.join();
  EXPECT_EQ(p->phase, BootstrapPhase::Failed);
  EXPECT_LT(p->downloaded, body.size());
  // Whatever was counted is exactly what was written to the file.
  EXPECT_EQ(std::filesystem::file_size(file()), p->downloaded.load());
  EXPECT_FALSE(ran());
}

TEST_F(BootstrapWorker, CancelAfterTheDownloadSkipsTheRun) {
  // An empty body delivers no piece, so only the check after the download sees the cancel.
  server_.put(link_path(), "", ms_host("go"));
  auto p = std::make_shared<BootstrapProgress>();
  // The cancel is set before the run begins.
  p->cancel_requested = true;
  run_webview2_bootstrap(p, temp_.path(), settings::webview2_bootstrapper_url);
  EXPECT_EQ(p->phase, BootstrapPhase::Failed);
  // The empty download stays on disk when the cancel skips the run.
  EXPECT_TRUE(std::filesystem::exists(file()));
  EXPECT_FALSE(ran());
}

TEST_F(BootstrapWorker, FolderThatCannotBeCreatedFailsBeforeAnyRequest) {
  // A regular file at the folder's path makes creating the folder fail.
  test::spit(folder(), "a file where the folder belongs");
  server_.put(link_path(), standin_bootstrapper(0), ms_host("go"));
  auto p = run();
  EXPECT_EQ(p->phase, BootstrapPhase::Failed);
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(BootstrapWorker, ServerErrorFails) {
  // Only the fault is set, so the link answers with a 503 status.
  server_.add_fault(link_path(), Fault{.kind = Fault::Kind::Status, .status = 503});
  auto p = run();
  EXPECT_EQ(p->phase, BootstrapPhase::Failed);
  EXPECT_FALSE(ran());
}

// Every failure leaves one log line that says why; a success leaves none.
TEST_F(BootstrapWorker, AFailureIsLoggedWithItsReason) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string logged;  // the start of the line, empty for none
  };
  const std::vector<Case> cases = {
      {"runs", [&] { server_.put(link_path(), standin_bootstrapper(0), ms_host("go")); }, ""},
      {"exit code", [&] { server_.put(link_path(), standin_bootstrapper(5), ms_host("go")); },
       "[kurulum] WebView2 kurulamadı: kurucu 5 koduyla bitti\n"},
      {"server error", [&] { server_.add_fault(link_path(), Fault{.kind = Fault::Kind::Status, .status = 503}); },
       "[kurulum] WebView2 kurulamadı: kurucu indirilemedi: "},
      {"folder", [&] { test::spit(folder(), "a file where the folder belongs"); },
       "[kurulum] WebView2 kurulamadı: indirme klasörü hazırlanamadı\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no faults and no folder, so the previous case's redirect, status or
    // blocking file does not carry over.
    server_.clear_faults();
    std::filesystem::remove_all(folder());
    c.arrange();
    // Only the run's own stderr is captured.
    testing::internal::CaptureStderr();
    run();
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.logged.empty()) {
      EXPECT_EQ(err, "");
    } else {
      // The server-error prefix ends at ": ", because the reason text after it is not fixed.
      // Exactly one newline means exactly one line was logged.
      EXPECT_TRUE(err.starts_with(c.logged)) << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
  }
}

// A chain of `redirects` redirects on Microsoft's hosts ending at the bootstrapper.
void redirect_chain(HttpsServer& server, int redirects) {
  std::string path = link_path();
  for (int i = 1; i <= redirects; ++i) {
    // Each hop points at the download host: the link goes to /r1, /r1 to /r2, and so on.
    const std::string next = "/r" + std::to_string(i);
    server.add_fault(path, Fault{.kind = Fault::Kind::Redirect, .location = "https://" + ms_host("download") + next,
                                 .times = 0});
    path = next;
  }
  // The last path answers with the script. With n redirects, a completed run makes n + 1 requests.
  server.put(path, standin_bootstrapper(0));
}

TEST_F(BootstrapWorker, NineRedirectsInsideTheDomainSucceed) {
  redirect_chain(server_, 9);
  EXPECT_EQ(run()->phase, BootstrapPhase::Done);
  // Nine redirects plus the final download make ten requests.
  EXPECT_EQ(server_.requests().size(), 10u);
}

TEST_F(BootstrapWorker, TenthRedirectFails) {
  redirect_chain(server_, 10);
  EXPECT_EQ(run()->phase, BootstrapPhase::Failed);
  // The link and /r1 to /r9 are asked, ten requests in all. The redirect from /r9 to /r10 is the
  // tenth and is not followed.
  EXPECT_EQ(server_.requests().size(), 10u);
  EXPECT_FALSE(ran());
}

TEST_F(BootstrapWorker, RedirectsLeavingMicrosoftsHttpsAreNotFollowed) {
  for (const std::string& target :
       {"https://" + kOutsider + "/b.exe", "https://" + kLookalike + "/b.exe", "http://" + ms_host("download") + "/b.exe"}) {
    server_.clear_faults();
    server_.clear_requests();
    server_.put("/b.exe", standin_bootstrapper(0));
    server_.add_fault(link_path(), Fault{.kind = Fault::Kind::Redirect, .location = target});
    EXPECT_EQ(run()->phase, BootstrapPhase::Failed) << target;
    // Only the link itself is requested; the redirect target never is.
    EXPECT_EQ(server_.requests().size(), 1u) << target;
    EXPECT_FALSE(ran());
  }
}

// The link and its redirects in forms that a naive reader takes to another host or to credentials:
// only Microsoft's hosts are asked, without an Authorization header.
TEST_F(BootstrapWorker, LinkAndRedirectsAreReadOneWayAndCarryNoCredentials) {
  const std::string go = ms_host("go");
  const std::string download = ms_host("download");
  server_.put("/b.exe", standin_bootstrapper(0), download);
  struct Case {
    std::string link;
    std::string location;  // empty: the link answers itself
    BootstrapPhase phase;
  };
  const std::vector<Case> cases = {
      {"https://user:secret@" + go + link_path(), "", BootstrapPhase::Done},
      {"https://" + go + "\\@" + kOutsider + link_path(), "", BootstrapPhase::Failed},  // path "/@outsider..."
      {"https://" + go + link_path(), "https://" + kOutsider + "\\@" + download + "/b.exe", BootstrapPhase::Failed},
      {"https://" + go + link_path(), "https://user:secret@" + download + "/b.exe", BootstrapPhase::Done},
      {"https://" + go + link_path(), "https://" + download + "\\@" + kOutsider + "/../../b.exe", BootstrapPhase::Done},
      {"https://" + go + link_path(), "//" + kOutsider + "\\@" + download + "/b.exe", BootstrapPhase::Failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link + " -> " + c.location);
    server_.clear_faults();
    server_.clear_requests();
    server_.put(link_path(), standin_bootstrapper(0), go);
    if (!c.location.empty())
      server_.add_fault(link_path(), Fault{.kind = Fault::Kind::Redirect, .location = c.location});
    auto p = std::make_shared<BootstrapProgress>();
    run_webview2_bootstrap(p, temp_.path(), c.link);
    EXPECT_EQ(p->phase, c.phase);
    ASSERT_FALSE(server_.requests().empty());
    for (const auto& r : server_.requests()) {
      // Every request reached only the two Microsoft hosts, the TLS name matched the Host header,
      // and credentials in a link never became an Authorization header.
      EXPECT_TRUE(r.host == go || r.host == download) << r.host;
      EXPECT_EQ(r.sni, r.host);
      EXPECT_FALSE(r.header("authorization").has_value());
    }
  }
}

}  // namespace
}  // namespace korvalix
