/*
 * Tests the start-up check job and the install-record helpers using the Engine fixture and fake
 * platform hooks. check_with stubs the installed-app read and plants a manifest as a fetch would.
 * It then starts a Check job and returns the single state that job publishes, which each test
 * reads as JSON. Other tests call installed_app_exe and refresh_installed_info directly on a
 * FlowState. The setup tests drive on_app_setup with a Gate that holds the store lookup open, so
 * the initial state can be inspected before the check publishes anything.
 */
#include <gtest/gtest.h>

#include "commands.h"
#include "engine_fixture.h"
#include "flow.h"
#include "setup_hook.h"

namespace korvalix {
namespace {

using nlohmann::json;
using testing::Engine;
using testing::eventually;
using testing::Gate;

// Runs the start-up check with the given install record and server version; returns its one
// publication.
json check_with(Engine& e, std::optional<InstalledApp> installed, std::string server_version,
                StartMode mode = NormalStart{}) {
  // The lambda captures the record by value, so it keeps answering with it after this helper
  // returns.
  e.platform->on_read_installed_app = [installed] { return installed; };
  // The Engine has no server client, so the manifest and its version are written here and the
  // check reads them as if already fetched.
  e.flow().manifest = Manifest{server_version, "https://dl1.korvalix.example/k.exe", "sig"};
  e.flow().state.manifestVersion = server_version;  // as the fetch left it
  start_job(e.app, e.shell, job::Check{std::move(mode)});
  // Waits for the first publication and then for last_job to be set, so the job has fully ended
  // before its state is read.
  EXPECT_TRUE(e.shell->wait_for_states(1));
  EXPECT_TRUE(eventually([&] { return e.flow().last_job.has_value(); }));
  return e.states().at(0);
}

// Versions compare part by part as numbers, so 1.10.0 beats 1.9.9, and a leading + or surrounding
// spaces are tolerated. A record with too few or too many parts, an oversized part, an empty
// string or a suffix is never judged newer. Any record that is not newer shows installed.
TEST(CheckJob, ScreenFromInstalledAndServerVersions) {
  struct Case {
    std::optional<std::string> installed;  // none: nothing recorded
    // Server manifest version, also expected back unchanged as manifestVersion.
    const char* server;
    // Screen name the check must publish for this pair.
    const char* screen;
  } cases[] = {
      {std::nullopt, "1.4.0", "welcome"},
      {"1.4.0", "1.4.0", "installed"},
      {"1.3.9", "1.4.0", "installed"},
      {"1.10.0", "1.9.9", "newerInstalled"},
      {"+1.4.1", "1.4.0", "newerInstalled"},
      {" 1.4.1 ", "1.4.0", "newerInstalled"},
      {" 1.4.0 ", "1.4.0", "installed"},
      {"1.4", "1.0.0", "installed"},
      {"1.4.0.2", "1.0.0", "installed"},
      {"4294967296.0.0", "1.0.0", "installed"},
      {"", "1.0.0", "installed"},
      {"2.0.0-beta", "1.0.0", "installed"},
  };
  for (const auto& c : cases) {
    // A fresh Engine per case, so no flow state or publication carries over between cases.
    Engine e;
    std::optional<InstalledApp> rec;
    // Only the version varies between cases; the recorded folder and binary stay fixed.
    if (c.installed) rec = InstalledApp{*c.installed, "/opt/Oyunlar/Korvalix", "korvalix-desktop.exe"};
    const json s = check_with(e, rec, c.server);
    // Labels any failure below with the recorded version, or (none).
    SCOPED_TRACE(c.installed.value_or("(none)"));
    EXPECT_EQ(s["screen"], c.screen);
    EXPECT_EQ(s["busy"], false);
    EXPECT_EQ(s["mode"], "install");
    EXPECT_EQ(s["manifestVersion"], c.server);
    // defaultLocation is the same with or without a record; only options.location follows the
    // record.
    EXPECT_EQ(s["defaultLocation"], "/home/u/.local/share/Korvalix");
    // With a record, options.location starts at the recorded folder; without one it falls back to
    // the default location.
    if (c.installed) {
      EXPECT_EQ(s["installed"], (json{{"version", *c.installed}, {"location", "/opt/Oyunlar/Korvalix"}}));
      EXPECT_EQ(s["options"]["location"], "/opt/Oyunlar/Korvalix");
    } else {
      EXPECT_TRUE(s["installed"].is_null());
      EXPECT_EQ(s["options"]["location"], "/home/u/.local/share/Korvalix");
    }
    // The check publishes exactly once and ends.
    EXPECT_EQ(e.shell->states().size(), 1u);
    ASSERT_TRUE(e.flow().last_job.has_value());
    EXPECT_TRUE(std::holds_alternative<job::Check>(*e.flow().last_job));
  }
}

// A store package found during the check is kept in the flow whole, and its second field is
// published as storePfn.
TEST(CheckJob, StoreEditionIsRecorded) {
  Engine e;
  e.platform->on_find_store_package = [] {
    return std::optional<StorePackage>(StorePackage{"Korvalix_1.0_x64__abc", "Korvalix_abc", "/store/k"});
  };
  const json s = check_with(e, std::nullopt, "1.4.0");
  EXPECT_EQ(s["storePfn"], "Korvalix_abc");
  ASSERT_TRUE(e.flow().store.has_value());
  EXPECT_EQ(e.flow().store->full_name, "Korvalix_1.0_x64__abc");
}

// An uninstall start still reads the install record but skips the store lookup and the manifest,
// so manifestVersion and sizes stay null; store_lookups counts hook calls to show the lookup never
// runs.
TEST(CheckJob, UninstallStartShowsTheUninstallScreenWithoutStoreOrServers) {
  for (bool recorded : {true, false}) {
    Engine e;
    int store_lookups = 0;
    e.platform->on_find_store_package = [&] {
      ++store_lookups;
      return std::optional<StorePackage>{};
    };
    std::optional<InstalledApp> rec;
    if (recorded) rec = InstalledApp{"1.4.0", "/opt/korvalix", "korvalix-desktop.exe"};
    e.platform->on_read_installed_app = [rec] { return rec; };
    start_job(e.app, e.shell, job::Check{UninstallStart{true}});
    ASSERT_TRUE(e.shell->wait_for_states(1));
    ASSERT_TRUE(eventually([&] { return e.flow().last_job.has_value(); }));
    const json s = e.states()[0];
    EXPECT_EQ(s["screen"], "uninstall");
    EXPECT_EQ(s["mode"], "uninstall");
    EXPECT_EQ(s["busy"], false);
    EXPECT_TRUE(s["manifestVersion"].is_null());
    EXPECT_TRUE(s["sizes"].is_null());
    // installed is null exactly when no record exists.
    EXPECT_EQ(s["installed"].is_null(), !recorded);
    EXPECT_EQ(store_lookups, 0);
    EXPECT_EQ(e.shell->states().size(), 1u);
  }
}

// installed_app_exe returns the folder and binary name to act on, chosen from the mode and whether
// a record exists.
TEST(InstalledRecord, ExecutableByModeAndRecord) {
  Engine e;
  FlowState& f = e.flow();
  f.state.options.location = "/chosen/Korvalix";
  // Nothing recorded: the options folder and the default binary, whatever the mode.
  for (Mode m : {Mode::install, Mode::update, Mode::uninstall}) {
    f.state.mode = m;
    EXPECT_EQ(installed_app_exe(f), std::make_pair(std::filesystem::path("/chosen/Korvalix"),
                                                   std::string(DEFAULT_MAIN_BINARY)));
  }
  // With a record, install mode still keeps the chosen folder but takes the recorded binary name.
  f.installed_app = InstalledApp{"1.0.0", "/opt/k", "k.exe"};
  f.state.mode = Mode::install;
  EXPECT_EQ(installed_app_exe(f), std::make_pair(std::filesystem::path("/chosen/Korvalix"), std::string("k.exe")));
  // Maintenance modes act on the existing install, so both the folder and the binary come from the
  // record.
  for (Mode m : {Mode::update, Mode::repair, Mode::uninstall}) {
    f.state.mode = m;
    EXPECT_EQ(installed_app_exe(f), std::make_pair(std::filesystem::path("/opt/k"), std::string("k.exe")));
  }
}

TEST(InstalledRecord, RefreshReplacesAndClears) {
  Engine e;
  // A non-ASCII location checks the path is carried through unchanged.
  e.platform->on_read_installed_app = [] { return std::optional<InstalledApp>(InstalledApp{"1.2.3", "/opt/ç", "a.exe"}); };
  refresh_installed_info(e.flow());
  EXPECT_EQ(e.flow().state.installed, (InstalledInfo{"1.2.3", "/opt/ç"}));
  e.platform->on_read_installed_app = [] { return std::optional<InstalledApp>{}; };
  refresh_installed_info(e.flow());
  EXPECT_FALSE(e.flow().installed_app.has_value());
  EXPECT_FALSE(e.flow().state.installed.has_value());
  EXPECT_TRUE(e.shell->states().empty());
}

// on_app_setup builds the flow and starts the check at once; the Gate parks the check inside the
// store lookup so the unpublished state can be read.
TEST(SetupHook, BuildsTheInitialStateAndStartsTheCheck) {
  auto shell = std::make_shared<testing::FakeShell>();
  auto platform = std::make_shared<testing::FakePlatform>();
  // The download folder and the install source are derived from this executable name, and the
  // numbered-copy suffix does not stop the source from being recognised.
  platform->exe = "/opt/dl/Korvalix-Setup_Discord (2).exe";
  platform->temp = "/var/tmp/t";
  Gate store;
  platform->on_find_store_package = [&] {
    store.pass();
    return std::optional<StorePackage>{};
  };
  SetupApp app = on_app_setup(shell, NormalStart{}, platform, testing::test_timings(), nullptr);
  // Returns once the check has entered the store lookup and is held there.
  ASSERT_TRUE(store.wait_entered());
  // Nothing is published before the check does it.
  auto before = std::make_shared<testing::Answer>();
  command_dispatcher(app, shell, "setup_state", json::object(), testing::capture(before));
  EXPECT_EQ(before->resolved, "null");
  FlowState& f = app.flow->unsafe_value();  // the check waits on the store lookup meanwhile
  // The download folder is the temp folder plus Korvalix-Setup.
  EXPECT_EQ(f.download_dir, "/var/tmp/t/Korvalix-Setup");
  // No known folder and no LOCALAPPDATA: the temporary folder holds the default install folder.
  EXPECT_EQ(f.default_install_dir, "/var/tmp/t/Korvalix");
  EXPECT_EQ(f.install_source, InstallSource::Discord);
  EXPECT_EQ(f.platform, platform);
  EXPECT_EQ(f.control, app.control);
  // The start-up check runs without setting job_running.
  EXPECT_FALSE(app.job_running->load());
  // Planted while the check is parked, so the manifest is present when it resumes; manifestVersion
  // still publishes null because state.manifestVersion was never set.
  f.manifest = Manifest{"1.0.0", "https://dl1.korvalix.example/k.exe", "sig"};
  store.open();
  ASSERT_TRUE(shell->wait_for_states(1));
  // The full serialized form pins field order and defaults: every option on, quick false, step
  // check, and null progress, retryAtMs and disk.
  EXPECT_EQ(shell->states()[0],
            R"({"screen":"welcome","mode":"install","quick":false,"busy":false,"manifestVersion":null,)"
            R"("installed":null,"storePfn":null,"sizes":null,"defaultLocation":"/var/tmp/t/Korvalix",)"
            R"("options":{"location":"/var/tmp/t/Korvalix","desktopShortcut":true,"startMenu":true,)"
            R"("autoStart":true,"launchAfter":true},"step":"check","progress":null,"retryAtMs":null,"disk":null})");
  auto after = std::make_shared<testing::Answer>();
  command_dispatcher(app, shell, "setup_state", json::object(), testing::capture(after));
  // setup_state now answers with exactly the published string.
  EXPECT_EQ(after->resolved, shell->states()[0]);
  // Stops the runtime before the shell, platform and Gate go out of scope.
  app.runtime->shutdown();
}

// The default install folder prefers the known LocalAppData folder and falls back to the
// LOCALAPPDATA variable, with Korvalix appended either way.
TEST(SetupHook, LocalAppDataFallsBackToTheEnvironment) {
  for (bool known : {true, false}) {
    auto shell = std::make_shared<testing::FakeShell>();
    auto platform = std::make_shared<testing::FakePlatform>();
    platform->env = {{"LOCALAPPDATA", "/env/local"}};
    if (known) {
      platform->on_known_folder = [](KnownFolder f) {
        return f == KnownFolder::LocalAppData ? std::optional<std::filesystem::path>("/known/local")
                                              : std::optional<std::filesystem::path>{};
      };
    }
    platform->on_read_installed_app = [] { return std::optional<InstalledApp>{}; };
    Gate store;
    platform->on_find_store_package = [&] {
      store.pass();
      return std::optional<StorePackage>{};
    };
    SetupApp app = on_app_setup(shell, UninstallStart{}, platform, testing::test_timings(), nullptr);
    // The uninstall start publishes without a store lookup.
    ASSERT_TRUE(shell->wait_for_states(1));
    const json s = json::parse(shell->states()[0]);
    EXPECT_EQ(s["defaultLocation"], known ? "/known/local/Korvalix" : "/env/local/Korvalix");
    // With the fake's default executable name, the install source is Direct.
    EXPECT_EQ(app.flow->unsafe_value().install_source, InstallSource::Direct);
    // Opens the gate so that a lookup, if one ever ran, cannot hold up shutdown.
    store.open();
    app.runtime->shutdown();
  }
}

}  // namespace
}  // namespace korvalix
