// The manifest fetch and the install job against the local HTTPS server, over the fake platform.
#include "install.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <future>
#include <new>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "download.h"
#include "engine_fixture.h"
#include "fake_platform.h"
#include "fake_shell.h"
#include "https_server.h"
#include "manifest_fetch.h"
#include "net_fixture.h"
#include "runtime.h"
#include "signing.h"
#include "temp_dir.h"

// The largest single block asked of the heap while a test watches: what a reader buffers shows
// up here whole, whichever thread it runs on.
namespace {
std::atomic<bool> g_heap_watch{false};
std::atomic<std::size_t> g_largest_block{0};
}  // namespace

void* operator new(std::size_t size) {
  if (g_heap_watch.load(std::memory_order_relaxed)) {
    std::size_t seen = g_largest_block.load(std::memory_order_relaxed);
    while (size > seen && !g_largest_block.compare_exchange_weak(seen, size)) {
    }
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Not inlined: g++ 12 would see free() meet a pointer from operator new and call the pair mismatched.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace korvalix {
namespace {
using nlohmann::json;
using test::Fault;
using test::HttpsServer;
using clock = std::chrono::steady_clock;

// Records when each state arrived, to check the publication rate of the progress.
class TimedShell : public testing::FakeShell {
 public:
  void emit(std::string_view event, std::string payload) override {
    if (event == "setup://state") {
      std::lock_guard l(m_);
      timed_.emplace_back(clock::now(), json::parse(payload));
      if (on_state) on_state(timed_.back().second);
    }
    FakeShell::emit(event, std::move(payload));
  }
  // Called on the publishing thread for every state (set before the job runs).
  std::function<void(const json&)> on_state;
  std::vector<std::pair<clock::time_point, json>> timed() {
    std::lock_guard l(m_);
    return timed_;
  }

 private:
  std::mutex m_;
  std::vector<std::pair<clock::time_point, json>> timed_;
};

const std::string kInstallerPath = "/releases/Korvalix-Setup-1.4.0.exe";

class InstallTest : public ::testing::Test {
 protected:
  HttpsServer server{test::server_hosts()};
  test::TempDir dir;
  std::shared_ptr<Runtime> runtime;
  std::shared_ptr<TimedShell> shell = std::make_shared<TimedShell>();
  std::shared_ptr<testing::FakePlatform> platform = std::make_shared<testing::FakePlatform>();
  std::shared_ptr<PublishedState> published = std::make_shared<PublishedState>();
  std::unique_ptr<FlowState> flow;
  std::string content = test::pattern_bytes(900 * 1024, 3);
  std::string primary = HttpsServer::base_url(test::primary_host());
  std::string secondary = HttpsServer::base_url(test::secondary_host());
  std::string installer_url = primary + kInstallerPath.substr(1);
  std::string signature;
  std::vector<std::pair<std::filesystem::path, std::string>> setups_run;  // path, its content then

  void SetUp() override {
    Timings t;
    t.retry_delay = std::chrono::milliseconds(150);
    runtime = std::make_shared<Runtime>(t);
    flow = std::make_unique<FlowState>(FlowState{.publisher = StatePublisher(shell, published)});
    flow->state = initial_setup_state((dir / "app").string());
    flow->download_dir = dir / "downloads";
    flow->default_install_dir = dir / "app";
    flow->platform = platform;
    HttpSettings s = cdn_client_settings(cdn_redirect_policy);
    test::point_at(s, server);
    flow->cdn_client = std::make_shared<HttpClient>(std::move(s));
    flow->control = std::make_shared<JobControl>();
    flow->runtime = runtime;

    test::spit(dir / "Korvalix-Setup.exe", content);
    signature = test::demo_signature(dir / "Korvalix-Setup.exe");
    server.put(kInstallerPath, content);
    put_manifest("", "1.4.0", installer_url, signature);
    put_sizes("", "1.4.0", content.size(), 5'000'000);

    // The stand-in setup: remembers what it was given and puts the app's executable in place.
    platform->on_run_app_installer = [this](const std::filesystem::path& setup, const std::string&) {
      setups_run.emplace_back(setup, test::slurp(setup));
      std::filesystem::create_directories(dir / "app");
      test::spit(dir / "app" / DEFAULT_MAIN_BINARY, "app");
      return std::expected<std::uint32_t, std::string>(0u);
    };
  }
  void TearDown() override { runtime->shutdown(); }

  // The download servers' client with a shorter gap between two pieces of a body.
  void use_read_timeout(std::chrono::milliseconds gap) {
    HttpSettings s = cdn_client_settings(cdn_redirect_policy);
    test::point_at(s, server);
    s.read_timeout = gap;
    flow->cdn_client = std::make_shared<HttpClient>(std::move(s));
  }

  void put_manifest(const std::string& host, const std::string& version, const std::string& url,
                    const std::string& sig) {
    json m = {{"version", version}, {"platforms", {{"windows-x86_64", {{"signature", sig}, {"url", url}}}}}};
    server.put("/stable/manifest.json", m.dump(), host);
  }
  void put_sizes(const std::string& host, const std::string& version, std::uint64_t download, std::uint64_t installed) {
    json s = {{"version", version}, {"downloadBytes", download}, {"installedBytes", installed}};
    server.put("/stable/setup.json", s.dump(), host);
  }

  template <class Awaitable>
  auto run(Awaitable a) {
    return asio::co_spawn(runtime->executor(), std::move(a), asio::use_future).get();
  }
  void install() { run(start_install(*flow, flow->state.options, false)); }

  std::vector<json> states() {
    std::vector<json> out;
    for (auto& [t, j] : shell->timed()) out.push_back(j);
    return out;
  }
  std::vector<std::string> steps_and_screens() {
    std::vector<std::string> out;
    for (const auto& s : states()) out.push_back(s["screen"].get<std::string>() + "/" + s["step"].get<std::string>());
    return out;
  }
  std::filesystem::path installer() const { return flow->download_dir / "Korvalix-Setup.exe"; }
  std::vector<std::string> hosts_asked(const std::string& path) {
    std::vector<std::string> out;
    for (const auto& r : server.requests_for(path)) out.push_back(r.host);
    return out;
  }
};

// --- the whole road ---

TEST_F(InstallTest, WholeRoadWithAnInterruptionAndAResume) {
  bool space_checked = false;
  platform->on_free_space = [&](const std::filesystem::path&) {
    space_checked = true;
    return std::optional<DiskSpace>(DiskSpace{100'000'000, 200'000'000});
  };
  // The first body breaks off; the resumed one arrives slowly enough for several progress values.
  server.add_fault(kInstallerPath, Fault{.kind = Fault::Kind::DropAfter, .bytes = 300 * 1024});
  server.add_fault(kInstallerPath, Fault{.kind = Fault::Kind::Trickle, .bytes = 16 * 1024, .stall_ms = 25});

  install();

  EXPECT_TRUE(space_checked);
  // Placed: the setup ran on the verified installer in the download folder, then it was removed.
  ASSERT_EQ(setups_run.size(), 1u);
  EXPECT_EQ(setups_run[0].first, installer());
  EXPECT_EQ(setups_run[0].second, content);
  EXPECT_FALSE(std::filesystem::exists(installer()));
  EXPECT_FALSE(std::filesystem::exists(partial_path(installer())));

  auto gets = server.requests_for(kInstallerPath);
  ASSERT_EQ(gets.size(), 2u);
  EXPECT_FALSE(gets[0].header("range"));
  EXPECT_EQ(gets[1].header("range"), "bytes=307200-");
  for (const auto& r : server.requests()) EXPECT_NE(r.method, "HEAD");  // sizes were known

  const auto seq = steps_and_screens();
  const std::vector<std::string> expected_start = {"installing/check", "installing/check", "installing/download"};
  ASSERT_GE(seq.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(seq.begin(), seq.begin() + 3), expected_start);
  EXPECT_NE(std::find(seq.begin(), seq.end(), "network/download"), seq.end());
  EXPECT_EQ(seq.back(), "done/finish");
  const auto last = states().back();
  EXPECT_EQ(last["manifestVersion"], "1.4.0");
  EXPECT_EQ(last["sizes"]["downloadBytes"], content.size());

  // Progress of the resumed attempt: starts at the kept bytes, ends with the full count, and
  // consecutive values between the first and the completion are at least 100 ms apart.
  auto timed = shell->timed();
  auto network = std::find_if(timed.begin(), timed.end(), [](auto& p) { return p.second["screen"] == "network"; });
  ASSERT_NE(network, timed.end());
  // network + 1 is the step publication, which still carries the first attempt's last value.
  ASSERT_EQ(timed.end() - network > 2, true);
  ASSERT_EQ((network + 1)->second["step"], "download");
  std::vector<std::pair<clock::time_point, json>> resumed;
  for (auto it = network + 2; it != timed.end(); ++it)
    if (it->second["screen"] == "installing" && it->second["step"] == "download" && !it->second["progress"].is_null())
      resumed.push_back(*it);
  ASSERT_GE(resumed.size(), 4u);
  EXPECT_EQ(resumed.front().second["progress"]["downloaded"], 300 * 1024);
  EXPECT_EQ(resumed.back().second["progress"]["downloaded"], content.size());
  EXPECT_EQ(resumed.back().second["progress"]["total"], content.size());
  // The shell's clock is read after the state is serialized, the reporter's before: a gap seen here
  // can fall short of the reporter's by the difference of two serializations.
  for (size_t i = 2; i + 1 < resumed.size(); ++i)
    EXPECT_GE(resumed[i].first - resumed[i - 1].first, std::chrono::milliseconds(95)) << i;
  for (size_t i = 1; i < resumed.size(); ++i)
    EXPECT_GE(resumed[i].second["progress"]["downloaded"], resumed[i - 1].second["progress"]["downloaded"]);
}

// --- manifest fetch ---

TEST_F(InstallTest, FallbackServerGivesManifestAndSizes) {
  server.add_fault("/stable/manifest.json", Fault{.kind = Fault::Kind::Status, .status = 404});
  server.remove("/stable/setup.json");
  put_sizes(test::secondary_host(), "1.4.0", 1, 2);
  auto m = run(fetch_manifest(*flow));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->url, installer_url);
  EXPECT_EQ(hosts_asked("/stable/manifest.json"), (std::vector<std::string>{test::primary_host(), test::secondary_host()}));
  EXPECT_EQ(hosts_asked("/stable/setup.json"), std::vector<std::string>{test::secondary_host()});
  EXPECT_EQ(flow->state.sizes, (SetupInfo{"1.4.0", 1, 2}));
  EXPECT_TRUE(shell->states().empty());  // the fetch itself publishes nothing
}

// A 2 MiB document, announced or not: refused like an invalid one without ever being held whole.
TEST_F(InstallTest, OversizedDocumentsAreRefusedUnreadPastTheBound) {
  // Valid but for its size, so that only the bound turns it away.
  json big = {{"version", "1.4.0"},
              {"platforms", {{"windows-x86_64", {{"signature", signature}, {"url", installer_url}}}}},
              {"pad", std::string(2 << 20, 'x')}};
  const std::string big_manifest = big.dump();
  const std::string fallback_url = secondary + "releases/fallback.exe";
  for (const bool announced : {true, false}) {
    SCOPED_TRACE(announced ? "with Content-Length" : "without Content-Length");
    flow->manifest.reset();
    server.clear_requests();
    server.clear_faults();
    server.put("/stable/manifest.json", big_manifest, test::primary_host());
    put_manifest(test::secondary_host(), "1.4.0", fallback_url, signature);
    server.put("/stable/setup.json", "[\"1.4.0\", 1, 2" + std::string(2 << 20, ' ') + "]", test::secondary_host());
    if (!announced) {
      server.add_fault("/stable/manifest.json", Fault{.kind = Fault::Kind::NoLength});
      server.add_fault("/stable/setup.json", Fault{.kind = Fault::Kind::NoLength});
    }
    g_largest_block = 0;
    g_heap_watch = true;
    auto m = run(fetch_manifest(*flow));
    g_heap_watch = false;
    ASSERT_TRUE(m);
    EXPECT_EQ(m->url, fallback_url);
    EXPECT_EQ(hosts_asked("/stable/manifest.json"), (std::vector<std::string>{test::primary_host(), test::secondary_host()}));
    EXPECT_EQ(hosts_asked("/stable/setup.json"), std::vector<std::string>{test::secondary_host()});
    EXPECT_FALSE(flow->state.sizes);  // the oversized sizes document counts as unreadable
    EXPECT_LE(g_largest_block.load(), MAX_DOCUMENT_BYTES + 1);
  }
}

TEST_F(InstallTest, DocumentAtTheBoundIsRead) {
  json m = {{"version", "1.4.0"}, {"platforms", {{"windows-x86_64", {{"signature", signature}, {"url", installer_url}}}}}};
  std::string text = m.dump();
  text += std::string(MAX_DOCUMENT_BYTES - text.size(), ' ');
  server.put("/stable/manifest.json", text);
  auto fetched = run(fetch_manifest(*flow));
  ASSERT_TRUE(fetched);
  EXPECT_EQ(hosts_asked("/stable/manifest.json"), std::vector<std::string>{test::primary_host()});
}

TEST_F(InstallTest, SizesOnlyFromTheSameServerAndTheSameVersion) {
  struct Case {
    const char* name;
    std::optional<std::string> primary_sizes_version;  // none: the document is missing
  };
  for (const Case& c : {Case{"missing", std::nullopt}, Case{"other version", "1.4.1"}, Case{"padded", " 1.4.0"}}) {
    SCOPED_TRACE(c.name);
    flow->manifest.reset();
    server.clear_requests();
    server.remove("/stable/setup.json");
    put_sizes(test::secondary_host(), "1.4.0", 1, 2);
    if (c.primary_sizes_version) put_sizes(test::primary_host(), *c.primary_sizes_version, 1, 2);
    ASSERT_TRUE(run(fetch_manifest(*flow)));
    EXPECT_FALSE(flow->state.sizes);
    EXPECT_EQ(hosts_asked("/stable/manifest.json"), std::vector<std::string>{test::primary_host()});
    EXPECT_EQ(hosts_asked("/stable/setup.json"), std::vector<std::string>{test::primary_host()});
  }
}

TEST_F(InstallTest, RejectedManifestsMoveOnToTheOtherServer) {
  const std::string good_url = secondary + "releases/ok.exe";
  struct Case {
    const char* name;
    std::string version, url, sig;
  };
  const Case cases[] = {
      {"unreadable version", "1.4", installer_url, signature},
      {"blank signature", "1.4.0", installer_url, " \n\t"},
      {"foreign host", "1.4.0", std::string("https://") + test::foreign_host() + "/a.exe", signature},
      {"other port", "1.4.0", "https://" + test::primary_host() + ":8443/a.exe", signature},
      {"plain http", "1.4.0", "http://" + test::primary_host() + "/a.exe", signature},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    flow->manifest.reset();
    server.clear_requests();
    put_manifest(test::primary_host(), c.version, c.url, c.sig);
    put_manifest(test::secondary_host(), " 2.0.0 ", good_url, "  " + signature + "\n");
    auto m = run(fetch_manifest(*flow));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->url, good_url);
    EXPECT_EQ(m->version, " 2.0.0 ");
    EXPECT_EQ(m->signature, signature);
    EXPECT_EQ(flow->state.manifestVersion, " 2.0.0 ");
  }
}

TEST_F(InstallTest, BothServersFailingShowsTheNetworkScreenAndTriesPrimaryFirstAgain) {
  server.add_fault("/stable/manifest.json", Fault{.kind = Fault::Kind::Status, .status = 503, .times = 2});
  const auto before = unix_time_ms();
  auto m = run(fetch_manifest(*flow));
  ASSERT_TRUE(m);
  EXPECT_EQ(hosts_asked("/stable/manifest.json"),
            (std::vector<std::string>{test::primary_host(), test::secondary_host(), test::primary_host()}));
  auto s = states();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0]["screen"], "network");
  EXPECT_GE(s[0]["retryAtMs"].get<std::uint64_t>(), before + 150);
  EXPECT_TRUE(flow->state.retryAtMs == std::nullopt);

  // Kept for the process: no further request, no change.
  server.clear_requests();
  const auto state_before = flow->state;
  auto again = run(fetch_manifest(*flow));
  EXPECT_EQ(again, m);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(flow->state, state_before);
}

TEST_F(InstallTest, CancelDuringTheNetworkWaitGivesNoManifest) {
  server.add_fault("/stable/manifest.json", Fault{.kind = Fault::Kind::Status, .status = 500, .times = 0});
  flow->control->cancelled = true;
  auto m = run(fetch_manifest(*flow));
  EXPECT_FALSE(m);
  EXPECT_FALSE(flow->manifest);
  EXPECT_EQ(states().back()["screen"], "network");
}

// A document whose answer stops flowing counts as that server failing once the read time-out
// has passed with no byte: the other server is asked, as for any network error.
TEST_F(InstallTest, StalledDocumentsCountAsNetworkErrors) {
  use_read_timeout(std::chrono::seconds(1));
  // The primary's manifest and then the fallback's sizes: head and a few bytes, then silence.
  server.add_fault("/stable/manifest.json", Fault{.kind = Fault::Kind::StallAfter, .bytes = 10, .stall_ms = 60000});
  server.add_fault("/stable/setup.json", Fault{.kind = Fault::Kind::StallAfter, .bytes = 10, .stall_ms = 60000});
  const auto m = run(fetch_manifest(*flow));
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->version, "1.4.0");
  EXPECT_EQ(hosts_asked("/stable/manifest.json"), (std::vector<std::string>{test::primary_host(), test::secondary_host()}));
  EXPECT_EQ(hosts_asked("/stable/setup.json"), std::vector<std::string>{test::secondary_host()});
  EXPECT_FALSE(flow->state.sizes.has_value());
  EXPECT_TRUE(states().empty());  // no network wait
}

// A cancel while the sizes arrive a byte a second ends the fetch with nothing kept.
TEST_F(InstallTest, CancelDuringTheSizesRequestKeepsNothing) {
  server.add_fault("/stable/setup.json", Fault{.kind = Fault::Kind::Trickle, .bytes = 1, .stall_ms = 1000});
  auto fetched = asio::co_spawn(runtime->executor(), fetch_manifest(*flow), asio::use_future);
  ASSERT_TRUE(testing::eventually([&] { return !server.requests_for("/stable/setup.json").empty(); }));
  flow->control->cancelled = true;
  ASSERT_EQ(fetched.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_FALSE(fetched.get().has_value());
  EXPECT_FALSE(flow->manifest.has_value());
  EXPECT_FALSE(flow->state.manifestVersion.has_value());
  EXPECT_TRUE(states().empty());
}

// The start-up check's automatic retry meets a manifest that arrives a byte a second: a close on the
// network screen ends that request and the program exits. At that pace the body would take longer
// than the test may wait, so only the cancel can end it in time.
TEST_F(InstallTest, CloseWhileTheRetriedManifestDripsExits) {
  testing::Engine e;
  // Declared after the engine, so that a request still dripping (on a broken build) is cut before
  // the engine's runtime waits for its blocking threads.
  HttpsServer drip{test::server_hosts()};
  HttpSettings s = cdn_client_settings(cdn_redirect_policy);
  test::point_at(s, drip);
  e.flow().cdn_client = std::make_shared<HttpClient>(std::move(s));
  json m = {{"version", "1.4.0"},
            {"notes", std::string(2000, 'n')},
            {"platforms", {{"windows-x86_64", {{"signature", signature}, {"url", installer_url}}}}}};
  drip.put("/stable/manifest.json", m.dump());
  // Both servers refuse the first pass; every request after that drips.
  drip.add_fault("/stable/manifest.json", Fault{.kind = Fault::Kind::Status, .status = 503, .times = 2});
  drip.add_fault("/stable/manifest.json", Fault{.kind = Fault::Kind::Trickle, .bytes = 1, .stall_ms = 1000, .times = 0});

  start_job(e.app, e.shell, job::Check{NormalStart{}});
  ASSERT_TRUE(e.shell->wait_for_states(1));
  ASSERT_EQ(e.states()[0]["screen"], "network");
  e.command("setup_retry");
  ASSERT_TRUE(testing::eventually([&] { return drip.requests_for("/stable/manifest.json").size() == 3; }));
  handle_close_request(e.app, e.shell);
  EXPECT_TRUE(e.shell->wait_for_exit());
  // The cancelled request is the last one sent: the other server is not asked, and the network wait
  // that follows gives up at once.
  std::vector<std::string> hosts;
  for (const auto& r : drip.requests()) hosts.push_back(r.path + "@" + r.host);
  EXPECT_EQ(hosts, (std::vector<std::string>{"/stable/manifest.json@" + test::primary_host(),
                                             "/stable/manifest.json@" + test::secondary_host(),
                                             "/stable/manifest.json@" + test::primary_host()}));
  EXPECT_EQ(e.states().back()["screen"], "network");
}

// --- space check and size probe ---

TEST_F(InstallTest, ShortSpaceShowsTheDiskScreen) {
  struct Case {
    const char* name;
    std::uint64_t app_free, download_free;
    std::optional<std::string> drive_folder;  // none: no disk screen
    std::uint64_t needed;
  };
  const Case cases[] = {
      {"both short: install folder named", 10, 10, "app", 5'000'000},
      {"equal counts pass", 5'000'000, content.size(), std::nullopt, 0},
      {"download folder one byte short", 5'000'000, content.size() - 1, "downloads", content.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform->on_free_space = [&](const std::filesystem::path& p) {
      const bool download_side = p.string().find("downloads") != std::string::npos ||
                                 p == dir.path();  // the folder does not exist yet: its parent
      return std::optional<DiskSpace>(DiskSpace{download_side ? c.download_free : c.app_free, 1'000'000'000});
    };
    std::filesystem::create_directories(dir / "app");
    std::filesystem::create_directories(dir / "downloads");
    setups_run.clear();
    install();
    auto last = states().back();
    if (c.drive_folder) {
      EXPECT_EQ(last["screen"], "disk");
      EXPECT_EQ(last["step"], "check");
      EXPECT_EQ(last["busy"], false);
      EXPECT_EQ(last["disk"]["drive"], (dir / *c.drive_folder).string());
      EXPECT_EQ(last["disk"]["neededBytes"], c.needed);
      EXPECT_EQ(setups_run.size(), 0u);
    } else {
      EXPECT_EQ(last["screen"], "done");
      EXPECT_TRUE(last["disk"].is_null());
    }
  }
}

TEST_F(InstallTest, UpdateNeverChecksTheInstallFolder) {
  std::vector<std::filesystem::path> asked;
  platform->on_free_space = [&](const std::filesystem::path& p) {
    asked.push_back(p);
    return std::optional<DiskSpace>(DiskSpace{1'000'000'000, 2'000'000'000});
  };
  platform->on_read_installed_app = [&] { return std::optional<InstalledApp>(InstalledApp{"1.3.0", dir / "app", DEFAULT_MAIN_BINARY}); };
  flow->installed_app = InstalledApp{"1.3.0", dir / "app", DEFAULT_MAIN_BINARY};
  std::filesystem::create_directories(dir / "app");
  flow->state.mode = Mode::update;
  run(run_install(*flow));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], dir.path());  // nearest existing ancestor of the download folder
  EXPECT_EQ(states().back()["screen"], "done");
}

TEST_F(InstallTest, WithoutSizesTheHeadProbeGivesTheDownloadSize) {
  server.remove("/stable/setup.json");
  platform->on_free_space = [&](const std::filesystem::path&) {
    return std::optional<DiskSpace>(DiskSpace{content.size() - 1, 1'000'000'000});
  };
  install();
  auto heads = server.requests_for(kInstallerPath);
  ASSERT_FALSE(heads.empty());
  EXPECT_EQ(heads[0].method, "HEAD");
  auto last = states().back();
  EXPECT_EQ(last["screen"], "disk");
  EXPECT_EQ(last["disk"]["neededBytes"], content.size());
}

TEST(ProbeDownloadSize, AnswersThatGiveNoSize) {
  HttpsServer server{test::server_hosts()};
  HttpSettings s = cdn_client_settings(cdn_redirect_policy);
  test::point_at(s, server);
  HttpClient client(std::move(s));
  const std::atomic<bool> never{false};
  server.put("/f.exe", std::string(4321, 'f'));
  const std::string url = HttpsServer::base_url(test::primary_host()) + "f.exe";
  EXPECT_EQ(probe_download_size_blocking(client, url, never), 4321u);
  server.add_fault("/f.exe", Fault{.kind = Fault::Kind::HeadLengthText, .text = "+4321"});
  EXPECT_EQ(probe_download_size_blocking(client, url, never), 4321u);
  server.add_fault("/f.exe", Fault{.kind = Fault::Kind::HeadNoLength});
  EXPECT_EQ(probe_download_size_blocking(client, url, never), std::nullopt);
  server.add_fault("/f.exe", Fault{.kind = Fault::Kind::Status, .status = 404});
  EXPECT_EQ(probe_download_size_blocking(client, url, never), std::nullopt);
  server.add_fault("/f.exe", Fault{.kind = Fault::Kind::Redirect, .location = std::string("https://") + test::foreign_host() + "/f.exe"});
  EXPECT_EQ(probe_download_size_blocking(client, url, never), std::nullopt);
  server.clear_requests();
  EXPECT_EQ(probe_download_size_blocking(client, std::string("https://") + test::foreign_host() + "/f.exe", never), std::nullopt);
  EXPECT_TRUE(server.requests().empty());
}

// --- end states ---

TEST_F(InstallTest, DownloadFolderThatCannotBeCreatedFails) {
  test::spit(dir / "downloads", "a file where the folder should be");
  install();
  auto last = states().back();
  EXPECT_EQ(last["screen"], "failed");
  EXPECT_EQ(last["step"], "check");
  EXPECT_TRUE(server.requests_for(kInstallerPath).empty());
}

// A download folder others can change (here: writable by everyone, as one another user made in a
// shared temporary folder could be) is not used: the installer could be switched before it runs.
TEST_F(InstallTest, DownloadFolderOthersCanChangeFails) {
  std::filesystem::create_directories(flow->download_dir);
  std::filesystem::permissions(flow->download_dir, std::filesystem::perms::all);
  test::spit(installer(), content);
  install();
  auto last = states().back();
  EXPECT_EQ(last["screen"], "failed");
  EXPECT_EQ(last["step"], "check");
  EXPECT_TRUE(setups_run.empty());
  EXPECT_TRUE(server.requests_for(kInstallerPath).empty());
}

TEST_F(InstallTest, VerifiedInstallerInTheFolderIsReused) {
  std::filesystem::create_directories(flow->download_dir);
  test::spit(installer(), content);
  flow->store = StorePackage{"Korvalix_1.0_x64__abc", "Korvalix_abc", std::nullopt};
  platform->on_retire_store_edition = [](const StorePackage&) { return std::expected<void, StoreRetireError>{}; };
  install();
  EXPECT_TRUE(server.requests_for(kInstallerPath).empty());
  const auto seq = steps_and_screens();
  ASSERT_GE(seq.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(seq.begin(), seq.begin() + 3),
            (std::vector<std::string>{"installing/check", "installing/check", "installing/retireStore"}));
  EXPECT_EQ(std::count(seq.begin(), seq.end(), "installing/download"), 0);
  EXPECT_EQ(setups_run.size(), 1u);
}

// The reuse check is the installer's one check: the file is not read again while the place step is
// shown (a change made then is not looked at), and the setup runs on it.
TEST_F(InstallTest, ReusedInstallerIsCheckedOnce) {
  std::filesystem::create_directories(flow->download_dir);
  test::spit(installer(), content);
  shell->on_state = [this](const json& s) {
    if (s["step"] == "place") test::spit(installer(), content + "changed after the check");
  };
  install();
  EXPECT_TRUE(server.requests_for(kInstallerPath).empty());
  ASSERT_EQ(setups_run.size(), 1u);
  EXPECT_EQ(states().back()["screen"], "done");
}

TEST_F(InstallTest, InstallerWithABadSignatureInTheFolderIsDownloadedAgain) {
  std::filesystem::create_directories(flow->download_dir);
  test::spit(installer(), "not the installer");
  install();
  EXPECT_EQ(server.requests_for(kInstallerPath).size(), 1u);
  ASSERT_EQ(setups_run.size(), 1u);
  EXPECT_EQ(setups_run[0].second, content);
}

TEST_F(InstallTest, CorruptDownloadIsDeletedAndShowsTheSignatureScreen) {
  server.put(kInstallerPath, content.substr(0, content.size() - 1) + "!");
  install();
  auto last = states().back();
  EXPECT_EQ(last["screen"], "signature");
  EXPECT_EQ(last["step"], "place");
  EXPECT_EQ(last["busy"], false);
  EXPECT_FALSE(std::filesystem::exists(installer()));
  EXPECT_TRUE(setups_run.empty());
}

TEST_F(InstallTest, LocalFileErrorDuringTheDownloadFails) {
  std::filesystem::create_directories(partial_path(installer()) / "blocker");
  install();
  auto last = states().back();
  EXPECT_EQ(last["screen"], "failed");
  EXPECT_EQ(last["step"], "download");
  EXPECT_TRUE(std::filesystem::exists(address_path(installer())));  // side files stay
}

// A run ended right after the rename leaves the installer with its address file beside it. Whether
// the next run reuses that installer or downloads a newer one, nothing but the installer is left.
TEST_F(InstallTest, AddressFileLeftByARunEndedAfterTheRenameIsRemoved) {
  platform->on_find_running = [](auto&, bool) { return std::vector<Pid>{7}; };  // the installer is kept
  for (const std::string& earlier : {content, std::string("an installer that fails the check")}) {
    SCOPED_TRACE(earlier == content ? "reused" : "downloaded again");
    std::filesystem::remove_all(flow->download_dir);
    std::filesystem::create_directories(flow->download_dir);
    test::spit(installer(), earlier);
    test::spit(address_path(installer()), installer_url);
    install();
    EXPECT_EQ(states().back()["screen"], "appRunning");
    std::vector<std::filesystem::path> left;
    for (const auto& entry : std::filesystem::directory_iterator(flow->download_dir)) left.push_back(entry.path());
    EXPECT_EQ(left, std::vector<std::filesystem::path>{installer()});
    EXPECT_EQ(test::slurp(installer()), content);
  }
}

TEST_F(InstallTest, ServerErrorWaitsOnTheNetworkScreenThenResumes) {
  server.add_fault(kInstallerPath, Fault{.kind = Fault::Kind::DropAfter, .bytes = 100000});
  server.add_fault(kInstallerPath, Fault{.kind = Fault::Kind::Status, .status = 502});
  install();
  const auto seq = steps_and_screens();
  EXPECT_EQ(std::count(seq.begin(), seq.end(), "network/download"), 2);
  EXPECT_EQ(std::count(seq.begin(), seq.end(), "installing/download") >= 3, true);
  auto gets = server.requests_for(kInstallerPath);
  ASSERT_EQ(gets.size(), 3u);
  EXPECT_EQ(gets[2].header("range"), "bytes=100000-");
  EXPECT_EQ(states().back()["screen"], "done");
}

TEST_F(InstallTest, CancelDuringTheNetworkWaitDeletesThePartialFiles) {
  server.add_fault(kInstallerPath, Fault{.kind = Fault::Kind::DropAfter, .bytes = 100000});
  // The wait publishes the network screen, then the cancel (set meanwhile) ends it.
  shell->on_state = [this](const json& s) {
    if (s["screen"] == "network") {
      flow->control->cancelled = true;
      flow->control->notify.notify_all();
    }
  };
  install();
  EXPECT_EQ(states().back()["screen"], "network");
  EXPECT_FALSE(std::filesystem::exists(partial_path(installer())));
  EXPECT_FALSE(std::filesystem::exists(address_path(installer())));
  EXPECT_FALSE(std::filesystem::exists(flow->download_dir));  // the folder the job made goes too
  EXPECT_TRUE(setups_run.empty());
}

TEST_F(InstallTest, CancelMetByATimeOutEndsAsACancel) {
  use_read_timeout(std::chrono::milliseconds(500));
  // An earlier download that fails its check, so the download runs: its head arrives, its body
  // never does. A cancel removes that file too.
  std::filesystem::create_directories(flow->download_dir);
  test::spit(installer(), "not the signed installer");
  server.add_fault(kInstallerPath, Fault{.kind = Fault::Kind::StallAfter, .bytes = 0, .stall_ms = 5000});
  shell->on_state = [this](const json& s) {
    if (s["step"] == "download" && !s["progress"].is_null()) flow->control->cancelled = true;
  };
  install();
  for (const auto& s : states()) EXPECT_NE(s["screen"], "network");
  auto last = states().back();
  EXPECT_EQ(last["screen"], "installing");
  EXPECT_EQ(last["step"], "download");
  EXPECT_FALSE(std::filesystem::exists(partial_path(installer())));
  EXPECT_FALSE(std::filesystem::exists(address_path(installer())));
  EXPECT_FALSE(std::filesystem::exists(installer()));
  EXPECT_TRUE(setups_run.empty());
}

// The close rule answers "cancel" while step check or download is shown, and by then the run may
// already be further on. Wherever the cancel lands before the place step, the run ends there: no
// setup runs, the Store edition is not retired, nothing is published after it, and a verified
// installer stays for the next run.
TEST_F(InstallTest, CancelBeforeThePlaceStepChangesNothing) {
  const auto second_check = [](const json& s) { return s["step"] == "check" && !s["manifestVersion"].is_null(); };
  const auto download_end = [](const json& s) {
    return !s["progress"].is_null() && s["progress"]["downloaded"] == s["progress"]["total"];
  };
  // The step shown while the signature is checked: a close decided on the state just before it.
  const auto verify = [](const json& s) { return s["step"] == "retireStore"; };
  const struct {
    const char* name;
    bool reusable;                                // a signed installer already in the download folder
    std::function<bool(const json&)> after;       // the publication the cancel follows
  } cases[] = {
      {"check", false, second_check},
      {"check, with a reusable installer", true, second_check},
      {"reuse check", true, nullptr},  // asked during the space check, just before it
      {"the download's end", false, download_end},
      {"verify, downloaded", false, verify},
      {"verify, reused", true, verify},
  };
  int retired = 0;
  platform->on_retire_store_edition = [&](const StorePackage&) {
    ++retired;
    return std::expected<void, StoreRetireError>{};
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    flow->control = std::make_shared<JobControl>();
    flow->store = StorePackage{"Korvalix_1.0_x64__abc", "Korvalix_abc", std::nullopt};
    std::filesystem::remove_all(flow->download_dir);
    if (c.reusable) {
      std::filesystem::create_directories(flow->download_dir);
      test::spit(installer(), content);
    }
    server.clear_requests();
    setups_run.clear();
    retired = 0;
    const std::size_t before = states().size();
    std::size_t seen = 0;                   // publications of this run, on the job's thread
    std::optional<std::size_t> cancel_at;   // how many had been published when the cancel came
    auto cancel = [&] {
      if (cancel_at) return;
      flow->control->cancelled = true;
      cancel_at = seen;
    };
    shell->on_state = [&](const json& s) {
      ++seen;
      if (c.after && c.after(s)) cancel();
    };
    platform->on_free_space = [&](const std::filesystem::path&) {
      if (!c.after) cancel();
      return std::optional<DiskSpace>{};
    };
    install();
    shell->on_state = nullptr;
    ASSERT_TRUE(cancel_at.has_value());
    EXPECT_EQ(states().size() - before, *cancel_at);
    EXPECT_TRUE(setups_run.empty());
    EXPECT_EQ(retired, 0);
    if (c.reusable) {
      EXPECT_TRUE(server.requests_for(kInstallerPath).empty());
      EXPECT_TRUE(std::filesystem::exists(installer()) && test::slurp(installer()) == content);
    }
  }
}

// Three of the run's looks at the cancel flag, each in the one case where no later look would stop
// the run where it is: nothing is published after the cancel and nothing is deleted.
TEST_F(InstallTest, EachCancelCheckOfTheRunStopsItOnItsOwn) {
  const auto run_cancelled = [&](const char* name, const std::function<void()>& arrange) {
    SCOPED_TRACE(name);
    flow->control = std::make_shared<JobControl>();
    std::filesystem::remove_all(flow->download_dir);
    server.clear_requests();
    setups_run.clear();
    shell->on_state = nullptr;
    platform->on_free_space = [](const std::filesystem::path&) { return std::optional<DiskSpace>{}; };
    arrange();
    const std::size_t before = states().size();
    install();
    shell->on_state = nullptr;
    EXPECT_TRUE(flow->control->cancelled.load());
    EXPECT_TRUE(setups_run.empty());
    return states().size() - before;
  };

  // After the space check, with too little room: no disk screen.
  const std::size_t short_disk = run_cancelled("space check, disk short", [&] {
    platform->on_free_space = [&](const std::filesystem::path&) {
      flow->control->cancelled = true;
      return std::optional<DiskSpace>(DiskSpace{10, 1'000'000'000});
    };
  });
  EXPECT_EQ(short_disk, 2u);  // check, check
  for (const auto& s : states()) EXPECT_NE(s["screen"], "disk");

  // After the reuse check of an installer that fails it: no download step, the file stays. The
  // installer is a pipe whose writer sets the flag before the check's read can return.
  std::thread writer;
  const std::size_t reuse = run_cancelled("reuse check, bad installer", [&] {
    std::filesystem::create_directories(flow->download_dir);
    ASSERT_EQ(mkfifo(installer().c_str(), 0600), 0);
    writer = std::thread([this] {
      int fd = -1;
      for (int i = 0; i < 20000 && fd < 0; ++i) {  // until the check has it open for reading
        fd = ::open(installer().c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (fd < 0) return;
      flow->control->cancelled = true;
      (void)!::write(fd, "x", 1);
      ::close(fd);
    });
  });
  writer.join();
  EXPECT_EQ(reuse, 2u);
  EXPECT_TRUE(std::filesystem::is_fifo(installer()));
  EXPECT_TRUE(server.requests_for(kInstallerPath).empty());

  // After the last check of a download whose signature fails: no signature screen, the file stays.
  server.put(kInstallerPath, content.substr(0, content.size() - 1) + "!");
  const std::size_t bad_signature = run_cancelled("last check, bad signature", [&] {
    shell->on_state = [&](const json& s) {
      if (s["step"] == "place") flow->control->cancelled = true;
    };
  });
  server.put(kInstallerPath, content);
  EXPECT_EQ(states().back()["step"], "place");
  EXPECT_EQ(states().back()["screen"], "installing");
  for (std::size_t i = states().size() - bad_signature; i < states().size(); ++i)
    EXPECT_NE(states()[i]["screen"], "signature");
  EXPECT_TRUE(std::filesystem::exists(installer()));
}

// The reported case end to end: a complete installer waits in the download folder and the window's
// close comes while step check is shown. The close is a cancel, and the program exits with the app
// not installed.
TEST_F(InstallTest, CloseDuringTheCheckWithAReusableInstallerExitsWithoutInstalling) {
  testing::Engine e;
  e.flow().cdn_client = flow->cdn_client;
  e.flow().download_dir = flow->download_dir;
  std::filesystem::create_directories(flow->download_dir);
  test::spit(installer(), content);
  std::atomic<int> setups{0};
  e.platform->on_run_app_installer = [&](auto&, auto&) {
    ++setups;
    return std::expected<std::uint32_t, std::string>(0u);
  };
  e.shell->on_published = [&](const std::string& text) {
    const auto s = json::parse(text);
    if (s["screen"] == "installing" && s["step"] == "check" && !s["manifestVersion"].is_null())
      handle_close_request(e.app, e.shell);
  };
  start_job(e.app, e.shell, job::Install{e.flow().state.options, false});
  ASSERT_TRUE(e.shell->wait_for_exit());
  ASSERT_TRUE(testing::eventually([&] { return !e.app.job_running->load(); }));
  EXPECT_EQ(setups.load(), 0);
  const auto last = e.states().back();
  EXPECT_EQ(last["screen"], "installing");
  EXPECT_EQ(last["step"], "check");
  EXPECT_TRUE(std::filesystem::exists(installer()) && test::slurp(installer()) == content);
}

// Without setup.json the size probe asks for the installer's head. A cancel ends that request
// wherever its head is (never sent, or sent a byte at a time), and the run ends without another
// request or publication. The client's time-out is far longer than the test may wait.
TEST_F(InstallTest, CancelEndsTheSizeProbeWhileItsHeadIsAwaited) {
  use_read_timeout(std::chrono::minutes(10));
  server.remove("/stable/setup.json");
  const Fault faults[] = {
      Fault{.kind = Fault::Kind::HeadSilence, .stall_ms = 45000},
      Fault{.kind = Fault::Kind::HeadTrickle, .bytes = 1, .stall_ms = 500},  // some 40 s for the head
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(static_cast<int>(fault.kind));
    flow->control = std::make_shared<JobControl>();
    server.clear_requests();
    server.add_fault(kInstallerPath, fault);
    auto job = asio::co_spawn(runtime->executor(), start_install(*flow, flow->state.options, false), asio::use_future);
    ASSERT_TRUE(test::wait_for_request(server, kInstallerPath));
    const std::size_t published = states().size();  // the job waits for the probe meanwhile
    flow->control->cancelled = true;
    ASSERT_EQ(job.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    job.get();
    const auto asked = server.requests_for(kInstallerPath);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].method, "HEAD");
    EXPECT_EQ(states().size(), published);
    EXPECT_TRUE(setups_run.empty());
  }
}

TEST_F(InstallTest, CancelDuringTheDownloadDeletesEverythingAndPublishesNothingMore) {
  server.add_fault(kInstallerPath, Fault{.kind = Fault::Kind::Trickle, .bytes = 8 * 1024, .stall_ms = 20});
  shell->on_state = [this](const json& s) {
    if (!s["progress"].is_null() && s["progress"]["downloaded"].get<std::uint64_t>() > 0)
      flow->control->cancelled = true;
  };
  install();
  auto last = states().back();
  EXPECT_EQ(last["screen"], "installing");
  EXPECT_EQ(last["step"], "download");
  EXPECT_FALSE(std::filesystem::exists(partial_path(installer())));
  EXPECT_FALSE(std::filesystem::exists(address_path(installer())));
  EXPECT_FALSE(std::filesystem::exists(installer()));
  EXPECT_FALSE(std::filesystem::exists(flow->download_dir));
  EXPECT_TRUE(setups_run.empty());
}

// The download folder goes with a cancelled download only when nothing else is in it.
TEST_F(InstallTest, CancelledDownloadKeepsAFolderThatHoldsOtherFiles) {
  std::filesystem::create_directories(flow->download_dir);
  test::spit(flow->download_dir / "KorvalixSetup.exe", "the copy an uninstall started from");
  server.add_fault(kInstallerPath, Fault{.kind = Fault::Kind::Trickle, .bytes = 8 * 1024, .stall_ms = 20});
  shell->on_state = [this](const json& s) {
    if (!s["progress"].is_null() && s["progress"]["downloaded"].get<std::uint64_t>() > 0)
      flow->control->cancelled = true;
  };
  install();
  EXPECT_FALSE(std::filesystem::exists(partial_path(installer())));
  EXPECT_FALSE(std::filesystem::exists(installer()));
  EXPECT_EQ(test::slurp(flow->download_dir / "KorvalixSetup.exe"), "the copy an uninstall started from");
}

// A body cut between two progress calls (here well inside the first 100 ms of the attempt): the
// network screen shows the bytes the partial file holds, the figure the next attempt resumes from.
TEST_F(InstallTest, NetworkScreenShowsTheBytesTheCutDownloadKept) {
  const std::uint64_t kept = 300000;
  server.add_fault(kInstallerPath, Fault{.kind = Fault::Kind::DropAfter, .bytes = kept});
  install();
  std::optional<json> network;
  for (const auto& s : states())
    if (s["screen"] == "network") network = s;
  ASSERT_TRUE(network.has_value());
  EXPECT_EQ((*network)["progress"]["downloaded"], kept);
  EXPECT_EQ((*network)["progress"]["total"], content.size());
  const auto gets = server.requests_for(kInstallerPath);
  ASSERT_EQ(gets.size(), 2u);
  EXPECT_EQ(gets[1].header("range"), "bytes=" + std::to_string(kept) + "-");
  EXPECT_EQ(states().back()["screen"], "done");
}

}  // namespace
}  // namespace korvalix
