// The engine's place, finish and uninstall steps over the real platform layer: the stand-in
// setup, uninstaller and app run as real processes in a private sandbox.
#include <gtest/gtest.h>

#include <fstream>

#include <asio.hpp>
#include <nlohmann/json.hpp>
#include <thread>

#include "fake_platform.h"
#include "fake_shell.h"
#include "flow.h"
#include "place.h"
#include "platform/os/os.h"
#include "platform/os/posix/standin.h"
#include "platform/platform_impl.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/relocate.h"
#include "platform/uninstall.h"
#include "platform_sandbox.h"
#include "uninstall_job.h"

namespace korvalix {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::write_file;

constexpr std::string_view UNINSTALL = UNINSTALL_KEY;

// Kill and store-removal waits are cut to seconds and polls to 10 ms, so tests of an app that will
// not close or a removal that hangs end quickly. The removal_never_ends case below expects its
// message to give one second, which matches the 1000 ms store_remove_timeout here.
PlatformTimings quick_timings() {
  PlatformTimings t;
  t.kill_timeout = std::chrono::milliseconds(2000);
  t.kill_poll_interval = std::chrono::milliseconds(10);
  t.store_remove_timeout = std::chrono::milliseconds(1000);
  t.store_poll_interval = std::chrono::milliseconds(10);
  return t;
}

// A sandboxed machine with the real platform layer. The members depend on declaration order: box
// must exist before dir, downloads, installer and log are built from box.root(), and flow needs
// platform, shell and runtime, which are declared above it.
struct Machine {
  testing::PlatformSandbox box;
  std::shared_ptr<testing::FakeShell> shell = std::make_shared<testing::FakeShell>();
  std::shared_ptr<Runtime> runtime = std::make_shared<Runtime>();
  std::shared_ptr<Platform> platform = make_platform(quick_timings());
  fs::path dir = box.root() / "My Apps" / "Korvalix";
  fs::path downloads = box.root() / "tmp" / "Korvalix-Setup";
  fs::path installer = downloads / "Korvalix-Setup.exe";
  fs::path log = box.root() / "standin.log";
  // The publisher sends every state to the FakeShell, which keeps them as JSON text; states(),
  // trail() and last() read them back from there.
  FlowState flow{
      .state = initial_setup_state(dir.string()),
      .download_dir = downloads,
      .default_install_dir = dir,
      .platform = platform,
      .publisher = StatePublisher(shell, std::make_shared<PublishedState>()),
      .control = std::make_shared<JobControl>(),
      .runtime = runtime,
  };

  // The log variable makes each run of the standin program record its arguments, which runs()
  // reads. The installer is a copy of that program placed in the download folder, where the
  // download step would have left it.
  Machine() {
    box.set_env("KORVALIX_STANDIN_LOG", log.string());
    fs::create_directories(downloads);
    fs::copy_file(testing::standin_program(), installer);
  }
  // Any copy of the app still running from the install folder is killed before the runtime stops,
  // so a test that fails midway leaves no process behind.
  ~Machine() {
    kill_pids(find_running_app_pids(dir / "korvalix-desktop.exe", std::nullopt, false));
    runtime->shutdown();
  }

  template <class Awaitable>
  void run(Awaitable task) {
    // Spawns the coroutine on the runtime's executor and blocks on its future. The test thread
    // waits for the whole job, and an exception thrown inside the coroutine is rethrown here.
    asio::co_spawn(runtime->executor(), std::move(task), asio::use_future).get();
  }

  // An earlier install by the stand-in setup, as the check job would have recorded it.
  void preinstall() {
    // A separate copy of the program acts as the earlier setup, so the tested installer file stays
    // untouched.
    const fs::path setup = box.root() / "first-setup.exe";
    fs::copy_file(testing::standin_program(), setup);
    // value_or(99) turns a setup that could not start into a nonzero code, so the assertion fails
    // instead of passing on an empty result.
    ASSERT_EQ(run_and_wait(setup, "/S /D=" + dir.string()).value_or(99), 0u);
    // The log is cleared so that runs() in the test shows only what the tested step started.
    fs::remove(log);
    refresh_installed_info(flow);
    ASSERT_TRUE(flow.installed_app);
  }

  std::vector<json> states() {
    std::vector<json> out;
    for (const auto& s : shell->states()) out.push_back(json::parse(s));
    return out;
  }
  // "screen/step" of every published state.
  std::vector<std::string> trail() {
    std::vector<std::string> out;
    for (const auto& s : states()) out.push_back(s["screen"].get<std::string>() + "/" + s["step"].get<std::string>());
    return out;
  }
  json last() { return states().back(); }
  std::string runs() { return read_file(log); }
  // A null name passes nullopt, which reads the key's default value.
  std::optional<std::string> reg(std::string_view key, const char* name) {
    return os::reg_get_sz(key, name ? std::optional<std::string>(name) : std::nullopt);
  }
  std::vector<std::uint32_t> app_pids() { return find_running_app_pids(dir / "korvalix-desktop.exe", std::nullopt, false); }
  void start_app() {
    ASSERT_TRUE(launch_app(dir, "korvalix-desktop.exe"));
    // Polls up to 500 times at 5 ms, about 2.5 s, for the launched process to appear.
    for (int i = 0; i < 500 && app_pids().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(app_pids().empty());
  }
};

// The parameter is a 4-bit mask of the install options.
class FreshInstall : public ::testing::TestWithParam<int> {};

TEST_P(FreshInstall, PlacesTheAppAndAppliesEachOption) {
  Machine m;
  const int bits = GetParam();
  // Bit 0 is desktop, 1 is start menu, 2 is autostart and 3 is launch. For example, 5 (0b0101)
  // turns on the desktop shortcut and autostart and turns off the start menu shortcut and launch.
  const bool desktop = bits & 1, start_menu = bits & 2, autostart = bits & 4, launch = bits & 8;
  m.flow.state.options = InstallOptions{m.dir.string(), desktop, start_menu, autostart, launch};
  m.flow.state.step = Step::download;

  m.run(place_and_finish(m.flow, m.installer));

  const std::string end = launch ? "doneLaunching/finish" : "done/finish";
  EXPECT_EQ(m.trail(), (std::vector<std::string>{"installing/place", "installing/finish", end}));
  EXPECT_FALSE(m.last()["busy"].get<bool>());
  EXPECT_TRUE(m.last()["progress"].is_null());
  EXPECT_EQ(m.last()["installed"]["location"], m.dir.string());
  // Only the first log line is compared: the setup call with the silent switch and the target
  // folder.
  EXPECT_EQ(m.runs().substr(0, m.runs().find('\n')), "setup /S /D=" + m.dir.string());
  EXPECT_FALSE(fs::exists(m.installer)) << "the installer is deleted after a successful run";
  EXPECT_TRUE(fs::exists(m.dir / "korvalix-desktop.exe"));
  EXPECT_EQ(fs::exists(m.box.desktop() / "Korvalix.lnk"), desktop);
  EXPECT_EQ(fs::exists(m.box.programs() / "Korvalix.lnk"), start_menu);
  // The AUMID DisplayName value is expected exactly when no start menu shortcut is made.
  EXPECT_EQ(m.reg(AUMID_KEY, "DisplayName").has_value(), !start_menu);
  EXPECT_EQ(m.reg(RUN_KEY, "Korvalix").has_value(), autostart);
  EXPECT_EQ(read_file(m.box.roaming() / "app.korvalix.desktop" / "install-prefs.json"),
            autostart ? "{\"autoStart\":true}" : "{\"autoStart\":false}");
  // The uninstall record points at the KorvalixSetup.exe copy in the install folder, quoted
  // because the folder has a space ("My Apps").
  EXPECT_EQ(m.reg(UNINSTALL, "UninstallString"), "\"" + (m.dir / "KorvalixSetup.exe").string() + "\" --uninstall");
  EXPECT_TRUE(fs::exists(m.dir / "KorvalixSetup.exe"));
  EXPECT_EQ(m.app_pids().size(), launch ? 1u : 0u);
}

// Range(0, 16) covers all 16 combinations of the four flags.
INSTANTIATE_TEST_SUITE_P(EveryCombination, FreshInstall, ::testing::Range(0, 16));

// A release's setup records the release's version, so the installed screen does not offer the same
// release again; the stand-in carries it on its last line (as make_release.py writes it).
TEST(PlaceAndFinish, RecordsTheVersionTheSetupCarries) {
  Machine m;
  // Appends the version line to the installer so that the setup reports 1.4.0 when it runs.
  std::ofstream(m.installer, std::ios::binary | std::ios::app) << "\nKORVALIX-STANDIN-VERSION=1.4.0\n";
  // Launch is turned off so that no app process is left running.
  m.flow.state.options.launchAfter = false;
  m.run(place_and_finish(m.flow, m.installer));
  EXPECT_EQ(m.last()["screen"], "done");
  EXPECT_EQ(m.last()["installed"]["version"], "1.4.0");
  EXPECT_EQ(m.reg(UNINSTALL, "DisplayVersion"), "1.4.0");
}

class Maintain : public ::testing::TestWithParam<Mode> {};

// Runs once for update and once for repair.
TEST_P(Maintain, RunsTheUpdateSwitchAndAppliesNoOptions) {
  Machine m;
  m.preinstall();
  // After the preinstall, the desktop shortcut is removed; if the step reapplied options, the link
  // would come back, and the test expects it to stay absent.
  fs::remove(m.box.desktop() / "Korvalix.lnk");
  // Makes the standin program report 2.0.0 as the version it installs.
  m.box.set_env("KORVALIX_STANDIN_VERSION", "2.0.0");
  m.flow.state.mode = GetParam();

  m.run(place_and_finish(m.flow, m.installer));

  EXPECT_EQ(m.trail(), (std::vector<std::string>{"installing/place", "installing/finish", "done/finish"}));
  // The whole log is one line: the update switch with no folder argument.
  EXPECT_EQ(m.runs(), "setup /S /UPDATE\n");
  EXPECT_EQ(m.last()["installed"]["version"], "2.0.0");
  EXPECT_FALSE(fs::exists(m.box.desktop() / "Korvalix.lnk"));
  EXPECT_EQ(m.reg(RUN_KEY, "Korvalix"), std::nullopt);
  EXPECT_EQ(m.reg(UNINSTALL, "UninstallString"), "\"" + (m.dir / "KorvalixSetup.exe").string() + "\" --uninstall");
  EXPECT_TRUE(m.app_pids().empty()) << "update and repair never start the app";
}

INSTANTIATE_TEST_SUITE_P(UpdateAndRepair, Maintain, ::testing::Values(Mode::update, Mode::repair));

TEST(PlaceAndFinish, RunningAppParksTheStepUntilItIsClosed) {
  Machine m;
  m.preinstall();
  m.flow.state.mode = Mode::update;
  // The job resumes at the place step, with the app from the preinstall already running.
  m.flow.state.step = Step::place;
  m.start_app();

  m.run(place_and_finish(m.flow, m.installer));
  // Only one state is published: the job stops on appRunning before the setup starts, and keeps
  // the installer in pending for a later resume.
  EXPECT_EQ(m.trail(), std::vector<std::string>{"appRunning/place"});
  EXPECT_FALSE(m.last()["busy"].get<bool>());
  ASSERT_TRUE(m.flow.pending);
  EXPECT_EQ(std::get<pending::Place>(*m.flow.pending).installer, m.installer);
  EXPECT_TRUE(fs::exists(m.installer));
  EXPECT_EQ(m.runs(), "") << "the setup did not run";

  // close_app_and_continue kills the app and resumes the pending place step with the same
  // installer.
  m.run(close_app_and_continue(m.flow));
  EXPECT_TRUE(m.app_pids().empty());
  EXPECT_EQ(m.last()["screen"], "done");
  EXPECT_EQ(m.runs(), "setup /S /UPDATE\n");
}

TEST(PlaceAndFinish, SetupFailuresEndOnTheFailedScreenAndKeepTheInstaller) {
  // Each failure gets a new Machine, and so a new sandbox, so one environment variable does not
  // carry over to the next case. An exit code of 3 and a setup that leaves no app both end on
  // failed/place.
  for (const auto& [var, value] : std::vector<std::pair<const char*, const char*>>{
           {"KORVALIX_STANDIN_EXIT", "3"}, {"KORVALIX_STANDIN_NO_APP", "1"}}) {
    Machine m;
    m.box.set_env(var, std::string(value));
    m.run(place_and_finish(m.flow, m.installer));
    EXPECT_EQ(m.trail(), (std::vector<std::string>{"installing/place", "failed/place"})) << var;
    EXPECT_TRUE(fs::exists(m.installer)) << var;
  }
  // The last case deletes the installer, so the setup cannot even start.
  Machine m;
  fs::remove(m.installer);
  m.run(place_and_finish(m.flow, m.installer));
  EXPECT_EQ(m.last()["screen"], "failed") << "a setup that cannot start";
}

// name labels the test. record is the package's extra fields. block_data puts a file where the
// data folder belongs. screen is the expected final screen. stderr_prefix is the expected start of
// the single error line.
struct StoreCase {
  const char* name;
  std::map<std::string, std::string> record;
  bool block_data;
  const char* screen;
  const char* stderr_prefix;
};

class StoreRetirement : public ::testing::TestWithParam<StoreCase> {};

TEST_P(StoreRetirement, EndsAsTheRetirementDid) {
  const auto& c = GetParam();
  Machine m;
  // std::map::merge moves in only the keys that record does not already hold, so a case's own
  // fields win over these base fields.
  auto record = c.record;
  record.merge(std::map<std::string, std::string>{
      {"name", "Korvalix.Korvalix"}, {"full_name", "Korvalix.Korvalix_1_x64__k"}, {"family_name", "Korvalix.Korvalix_k"}});
  m.box.add_package("k", record);
  write_file(m.box.local() / "Packages" / "Korvalix.Korvalix_k" / "LocalCache" / "Roaming" / "app.korvalix.desktop" /
                 "token-cache",
             "cached");
  // A plain file at the roaming data path makes the data copy fail.
  if (c.block_data) write_file(m.box.roaming() / "app.korvalix.desktop", "a file where the folder belongs");
  // Finds the package registered in the sandbox above; its family name is put into the state for
  // the page.
  m.flow.store = m.platform->find_store_package();
  ASSERT_TRUE(m.flow.store);
  m.flow.state.storePfn = m.flow.store->family_name;
  m.flow.state.options.launchAfter = false;

  ::testing::internal::CaptureStderr();
  m.run(place_and_finish(m.flow, m.installer));
  const std::string err = ::testing::internal::GetCapturedStderr();

  // On success, the store step runs before place and finish, the package is dropped from flow, and
  // nothing is written to stderr.
  if (std::string(c.screen) == "done") {
    EXPECT_EQ(m.trail(), (std::vector<std::string>{"installing/retireStore", "installing/place", "installing/finish",
                                                   "done/finish"}));
    EXPECT_FALSE(m.flow.store);
    EXPECT_EQ(m.last()["storePfn"], "Korvalix.Korvalix_k") << "the page still names the retired package";
    EXPECT_EQ(read_file(m.box.roaming() / "app.korvalix.desktop" / "token-cache"), "cached");
    EXPECT_EQ(err, "");
    return;
  }
  // On failure, the job stops on the case's screen at retireStore; the package stays recorded so
  // the user can retry, and the setup never runs.
  EXPECT_EQ(m.trail(), (std::vector<std::string>{"installing/retireStore", std::string(c.screen) + "/retireStore"}));
  EXPECT_TRUE(m.flow.store) << "kept for a retry";
  EXPECT_TRUE(err.starts_with(c.stderr_prefix)) << err;
  EXPECT_TRUE(err.ends_with("\n"));
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  EXPECT_EQ(m.runs(), "") << "the setup did not run";
}

// The last argument names each instance after StoreCase::name.
INSTANTIATE_TEST_SUITE_P(
    Variants, StoreRetirement,
    ::testing::Values(
        StoreCase{"retired", {}, false, "done", ""},
        StoreCase{"data_copy_fails", {}, true, "failed",
                  "[kurulum] Store sürümü kaldırılamadı: veri aktarılamadı: "},
        StoreCase{"removal_reports_an_error",
                  {{"removal_status", "Error"}, {"removal_extended_error", "80073CFA"},
                   {"removal_error_text", "Removal failed."}, {"removal_deletes", "no"}},
                  false, "storeInstalled",
                  "[kurulum] Store sürümü kaldırılamadı: paket kaldırılamadı: 0x80073cfa Removal failed.\n"},
        StoreCase{"removal_never_ends", {{"removal_status", "hang"}, {"removal_deletes", "no"}}, false,
                  "storeInstalled", "[kurulum] Store sürümü kaldırılamadı: paket kaldırılamadı: 1 sn içinde bitmedi\n"},
        StoreCase{"still_installed_after_removal", {{"removal_deletes", "no"}}, false, "storeInstalled",
                  "[kurulum] Store sürümü kaldırılamadı: paket kaldırılamadı: kaldırma sonrası hâlâ kurulu\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The app runs from inside the store package folder rather than the install folder;
// place_and_finish must still stop on appRunning.
TEST(PlaceAndFinish, AppRunningFromTheStorePackageCountsAsRunning) {
  Machine m;
  const fs::path pkg_dir = m.box.root() / "WindowsApps" / "Korvalix";
  fs::create_directories(pkg_dir);
  fs::copy_file(testing::standin_program(), pkg_dir / "Korvalix.exe");
  ASSERT_TRUE(launch_app(pkg_dir, "Korvalix.exe"));
  // Polls up to 2.5 s for the process under the package folder to show up.
  for (int i = 0; i < 500 && pids_under_dir(pkg_dir).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  m.flow.store = StorePackage{"full", "family", pkg_dir};
  m.run(place_and_finish(m.flow, m.installer));
  EXPECT_EQ(m.last()["screen"], "appRunning");
  // Kills the package's process, since the Machine destructor only looks in the install folder.
  EXPECT_TRUE(kill_pids(pids_under_dir(pkg_dir)));
}

// A preinstalled machine with a credential for each CREDENTIAL_USERS entry, a roaming settings
// file and a local database, so that the tests can check what an uninstall removes.
struct Uninstalling : Machine {
  Uninstalling() {
    preinstall();
    for (auto user : CREDENTIAL_USERS) os::posix::credential_write(credential_target(user), "secret");
    write_file(box.roaming() / "app.korvalix.desktop" / "settings.json", "{}");
    write_file(box.local() / "app.korvalix.desktop" / "db", "db");
  }
  // Checks whether the refresh token's credential file still exists.
  bool tokens() { return fs::exists(os::posix::credential_file("refresh_token.app.korvalix.desktop")); }
};

TEST(UninstallJob, RemovesTheAppAndItsDataUnlessKept) {
  // Runs once removing the user data and once keeping it; in both cases tokens, the install folder
  // and the record go.
  for (const bool keep : {false, true}) {
    Uninstalling m;
    m.run(start_uninstall(m.flow, keep));
    EXPECT_EQ(m.trail(), (std::vector<std::string>{"uninstall/check", "uninstalled/check"})) << keep;
    EXPECT_EQ(m.last()["mode"], "uninstall");
    // The uninstaller runs silently with _?= naming the install folder.
    EXPECT_EQ(m.runs(), "uninstall /S _?=" + m.dir.string() + "\n");
    EXPECT_FALSE(m.tokens());
    EXPECT_EQ(fs::exists(m.box.roaming() / "app.korvalix.desktop" / "settings.json"), keep);
    EXPECT_EQ(fs::exists(m.box.local() / "app.korvalix.desktop" / "db"), keep);
    EXPECT_FALSE(fs::exists(m.dir));
    EXPECT_FALSE(m.platform->read_installed_app());
  }
}

// An uninstaller exit code of 2 ends on failed, and tokens, settings and the app all stay.
TEST(UninstallJob, UninstallerExitCodeTwoFailsAndKeepsEverything) {
  Uninstalling m;
  m.box.set_env("KORVALIX_STANDIN_UNINSTALL_EXIT", "2");
  m.run(start_uninstall(m.flow, false));
  EXPECT_EQ(m.trail(), (std::vector<std::string>{"uninstall/check", "failed/check"}));
  EXPECT_FALSE(m.last()["busy"].get<bool>());
  EXPECT_TRUE(m.tokens());
  EXPECT_TRUE(fs::exists(m.box.roaming() / "app.korvalix.desktop" / "settings.json"));
  EXPECT_TRUE(fs::exists(m.dir / "korvalix-desktop.exe"));
}

TEST(UninstallJob, RunningAppWaitsForCloseAndContinue) {
  Uninstalling m;
  m.start_app();
  m.run(start_uninstall(m.flow, true));
  // The running app parks the job at appRunning, and pending keeps the keep_data choice for the
  // resume.
  EXPECT_EQ(m.trail(), std::vector<std::string>{"appRunning/check"});
  ASSERT_TRUE(m.flow.pending);
  EXPECT_TRUE(std::get<pending::Uninstall>(*m.flow.pending).keep_data);
  EXPECT_TRUE(m.tokens());

  m.run(close_app_and_continue(m.flow));
  EXPECT_TRUE(m.app_pids().empty());
  EXPECT_EQ(m.last()["screen"], "uninstalled");
  EXPECT_TRUE(fs::exists(m.box.roaming() / "app.korvalix.desktop" / "settings.json")) << "kept as asked";
}

// With no preinstall, no uninstaller runs, yet stored credentials are still deleted.
TEST(UninstallJob, NothingRecordedIsAPureCleanUp) {
  Machine m;
  os::posix::credential_write(credential_target("access_token"), "t");
  m.run(start_uninstall(m.flow, false));
  EXPECT_EQ(m.last()["screen"], "uninstalled");
  EXPECT_EQ(m.runs(), "");
  EXPECT_FALSE(fs::exists(os::posix::credential_file("access_token.app.korvalix.desktop")));
}

// The same steps over the fake platform, for outcomes real processes cannot be made to show.
struct FakeMachine {
  // The same flow as Machine, but with FakePlatform, whose on_* hooks script each platform answer
  // and whose calls() records the lookups.
  std::shared_ptr<testing::FakeShell> shell = std::make_shared<testing::FakeShell>();
  std::shared_ptr<Runtime> runtime = std::make_shared<Runtime>();
  std::shared_ptr<testing::FakePlatform> fake = std::make_shared<testing::FakePlatform>();
  FlowState flow{
      .state = initial_setup_state("/home/u/Korvalix"),
      .download_dir = "/tmp/Korvalix-Setup",
      .default_install_dir = "/home/u/Korvalix",
      .platform = fake,
      .publisher = StatePublisher(shell, std::make_shared<PublishedState>()),
      .control = std::make_shared<JobControl>(),
      .runtime = runtime,
  };
  // Stops the runtime when the test ends.
  ~FakeMachine() { runtime->shutdown(); }
  template <class Awaitable>
  void run(Awaitable task) {
    asio::co_spawn(runtime->executor(), std::move(task), asio::use_future).get();
  }
  // Only the screen field of each published state.
  std::vector<std::string> screens() {
    std::vector<std::string> out;
    for (const auto& s : shell->states()) out.push_back(json::parse(s)["screen"]);
    return out;
  }
};

TEST(PlaceAndFinish, AppThatStaysOrComesBackIsAskedAboutAgain) {
  FakeMachine m;
  // While running is above 0, every lookup reports pid 77.
  std::atomic<int> running{1};
  m.fake->on_find_running = [&](const fs::path&, bool) {
    return running.load() > 0 ? std::vector<Pid>{77} : std::vector<Pid>{};
  };
  // Killing fails, so the first resume lands on appRunning again and keeps pending.
  m.fake->on_kill = [&](const std::vector<Pid>&) { return false; };
  m.run(place_and_finish(m.flow, "/tmp/Korvalix-Setup/Korvalix-Setup.exe"));
  m.run(close_app_and_continue(m.flow));
  EXPECT_EQ(m.screens(), (std::vector<std::string>{"appRunning", "appRunning"})) << "it would not close";
  ASSERT_TRUE(m.flow.pending);

  // Killing now succeeds, but the next lookup still finds pid 77, so the job asks again and keeps
  // the same installer.
  m.fake->on_kill = [&](const std::vector<Pid>&) { return true; };  // closes, but is started again
  m.run(close_app_and_continue(m.flow));
  EXPECT_EQ(m.screens().back(), "appRunning");
  ASSERT_TRUE(m.flow.pending);
  EXPECT_EQ(std::get<pending::Place>(*m.flow.pending).installer, "/tmp/Korvalix-Setup/Korvalix-Setup.exe");

  // With no app running and integration succeeding, the job runs to the end and fails because the
  // fake setup leaves no main executable.
  running = 0;
  m.fake->on_apply_integration = [](const IntegrationRequest&) { return true; };
  m.run(close_app_and_continue(m.flow));
  EXPECT_EQ(m.screens().back(), "failed") << "the fake setup leaves no main executable";
}

// Exactly one running lookup is made: the recorded location joined with its executable, with the
// second flag false, so a running store edition is not looked for. The record and keep_data are
// handed to the platform's uninstall unchanged.
TEST(UninstallJob, LooksOnlyForTheDesktopAppAndHandsOverTheRecord) {
  FakeMachine m;
  const InstalledApp app{"1.0", "/home/u/Korvalix", "k.exe"};
  m.fake->on_read_installed_app = [&] { return std::optional<InstalledApp>(app); };
  m.flow.store = StorePackage{"full", "family", fs::path("/store")};
  std::optional<UninstallRequest> seen;
  m.fake->on_platform_uninstall = [&](const UninstallRequest& r) {
    seen = r;
    return true;
  };
  m.run(start_uninstall(m.flow, true));
  ASSERT_EQ(m.fake->calls().running_lookups.size(), 1u);
  EXPECT_EQ(std::get<0>(m.fake->calls().running_lookups[0]), fs::path("/home/u/Korvalix/k.exe"));
  EXPECT_FALSE(std::get<1>(m.fake->calls().running_lookups[0])) << "a running Store edition does not block";
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->installed, app);
  EXPECT_TRUE(seen->keep_data);
  EXPECT_EQ(m.screens(), (std::vector<std::string>{"uninstall", "uninstalled"}));
}

// Install puts the folder last and unquoted after /D=, even with spaces; update and repair ignore
// the folder.
TEST(InstallerArguments, FolderStaysBareAndLast) {
  EXPECT_EQ(installer_arguments(Mode::install, "/home/u/My Apps/Korvalix"), "/S /D=/home/u/My Apps/Korvalix");
  EXPECT_EQ(installer_arguments(Mode::update, "/x y"), "/S /UPDATE");
  EXPECT_EQ(installer_arguments(Mode::repair, "/x y"), "/S /UPDATE");
}

// The program in an install folder of its own, the stand-in logging what it is started with.
class RelocateForUninstall : public ::testing::Test {
 protected:
  // Sets up the program as KorvalixSetup.exe in its own install folder, with the fake platform's
  // temp folder and own path pointing into the sandbox.
  void SetUp() override {
    box.set_env("KORVALIX_STANDIN_LOG", log.string());
    fs::create_directories(inst);
    fs::copy_file(testing::standin_program(), inst / "KorvalixSetup.exe");
    fake.temp = box.root() / "tmp";
    fake.exe = inst / "KorvalixSetup.exe";
  }
  // box comes first because log and inst are built from its root.
  testing::PlatformSandbox box;
  const fs::path log = box.root() / "standin.log";
  const fs::path inst = box.root() / "Apps" / "Korvalix";
  testing::FakePlatform fake;
};

TEST_F(RelocateForUninstall, StartsACopyFromTheTemporaryFolderOnlyFromInsideTheInstall) {
  // Nothing is relocated when no install is recorded.
  EXPECT_FALSE(relocate_for_uninstall(fake)) << "nothing recorded";
  fake.on_read_installed_app = [&] { return std::optional<InstalledApp>(InstalledApp{"1", box.root() / "Apps" / "Korv", "k.exe"}); };
  // "Korv" is a prefix of "Korvalix" but not a parent folder of it, so the program does not count
  // as inside.
  EXPECT_FALSE(relocate_for_uninstall(fake)) << "a sibling whose name begins the same";
  EXPECT_FALSE(fs::exists(fake.temp / "Korvalix-Setup"));

  // The recorded path differs only in letter case and is accepted; the copy goes to
  // temp/Korvalix-Setup and is started with --uninstall --from-temp.
  fake.on_read_installed_app = [&] { return std::optional<InstalledApp>(InstalledApp{"1", box.root() / "APPS" / "korvalix", "k.exe"}); };
  ASSERT_TRUE(relocate_for_uninstall(fake));
  EXPECT_EQ(read_file(fake.temp / "Korvalix-Setup" / "KorvalixSetup.exe"), read_file(testing::standin_program()));
  // The copy runs on its own, so the log is polled for up to 5 s.
  for (int i = 0; i < 1000 && read_file(log).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(read_file(log), "setup --uninstall --from-temp\n");
}

// The app list starts the uninstall in the install folder. The copy must not work there: on Windows
// a process's working folder cannot be removed, so the emptied install folder would stay.
TEST_F(RelocateForUninstall, TheCopyWorksInItsOwnFolderNotInTheInstallFolder) {
  const fs::path cwd_out = box.root() / "copy-cwd.txt";
  box.set_env("KORVALIX_TEST_CWD_OUT", cwd_out.string());
  {
    // The script writes pwd -P to a .part file and then renames it, so the polled file only
    // appears once it is complete.
    std::ofstream(inst / "KorvalixSetup.exe", std::ios::trunc) << "#!/bin/sh\npwd -P > \"$KORVALIX_TEST_CWD_OUT.part\" && "
                                                                   "mv \"$KORVALIX_TEST_CWD_OUT.part\" \"$KORVALIX_TEST_CWD_OUT\"\n";
  }
  fs::permissions(inst / "KorvalixSetup.exe", fs::perms::owner_all);
  fake.on_read_installed_app = [&] { return std::optional<InstalledApp>(InstalledApp{"1", inst, "k.exe"}); };
  const fs::path before = fs::current_path();
  // The test runs the call from inside the install folder, as the app list would, and restores the
  // working folder afterwards.
  fs::current_path(inst);
  const bool relocated = relocate_for_uninstall(fake);
  fs::current_path(before);
  ASSERT_TRUE(relocated);
  // Polls up to 6000 times at 10 ms, about 60 s.
  for (int i = 0; i < 6000 && !fs::exists(cwd_out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(cwd_out)) << "the copy did not run";
  std::string cwd = read_file(cwd_out);
  if (!cwd.empty() && cwd.back() == '\n') cwd.pop_back();
  // Both sides are canonical, so symlinks in the temp path do not cause a false mismatch.
  EXPECT_EQ(fs::path(cwd), fs::canonical(fake.temp / "Korvalix-Setup"));
  EXPECT_FALSE(program_inside_install_folder(fs::path(cwd) / "x", fs::canonical(inst))) << cwd;
}

// A temporary folder whose "Korvalix-Setup" others can change gets no copy to run: the uninstall
// goes on in place.
TEST_F(RelocateForUninstall, FolderOthersCanChangeIsNotUsed) {
  fake.on_read_installed_app = [&] { return std::optional<InstalledApp>(InstalledApp{"1", inst, "k.exe"}); };
  fs::create_directories(fake.temp / "Korvalix-Setup");
  // The folder is made writable by all, so it is refused; no copy is made and nothing is started.
  fs::permissions(fake.temp / "Korvalix-Setup", fs::perms::all);
  EXPECT_FALSE(relocate_for_uninstall(fake));
  EXPECT_FALSE(fs::exists(fake.temp / "Korvalix-Setup" / "KorvalixSetup.exe"));
  EXPECT_FALSE(fs::exists(log));
}

}  // namespace
}  // namespace korvalix
