// The finish step over the POSIX stand-ins: what each option does in a fresh install, what a
// failed write skips, and the setup copy with its uninstall entry in every mode.
#include <gtest/gtest.h>

#include <thread>

#include "platform/integration.h"
#include "platform/os/os.h"
#include "platform/os/posix/standin.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform_sandbox.h"

namespace korvalix {
namespace {
namespace fs = std::filesystem;
using testing::PlatformSandbox;
using testing::read_file;
using testing::write_file;

struct Install {
  PlatformSandbox box;
  fs::path dir = box.root() / "My Apps" / "Korvalix";
  Install() {
    fs::create_directories(dir);
    write_file(box.desktop() / "Korvalix.lnk", "lnk");
    write_file(box.programs() / "Korvalix.lnk", "lnk");
  }
  IntegrationRequest request(bool desktop, bool start_menu, bool autostart, bool launch, bool fresh = true) const {
    InstallOptions o{dir.string(), desktop, start_menu, autostart, launch};
    return IntegrationRequest{dir, "korvalix-desktop.exe", o, fresh};
  }
  fs::path prefs() const { return box.roaming() / "app.korvalix.desktop" / "install-prefs.json"; }
  fs::path copy() const { return dir / "KorvalixSetup.exe"; }
  std::optional<std::string> run_value() const { return read_reg_string(RUN_KEY, "Korvalix"); }
  std::optional<std::string> display_name() const { return read_reg_string(AUMID_KEY, "DisplayName"); }
  std::optional<std::string> uninstall_string() const { return read_reg_string(UNINSTALL_KEY, "UninstallString"); }
};

TEST(PrefsContent, ExactBytes) {
  EXPECT_EQ(prefs_content(true), "{\"autoStart\":true}");
  EXPECT_EQ(prefs_content(true).size(), 18u);
  EXPECT_EQ(prefs_content(false), "{\"autoStart\":false}");
  EXPECT_EQ(prefs_content(false).size(), 19u);
}

TEST(ApplyIntegration, EverythingOnKeepsShortcutsWritesAutostartAndLaunches) {
  Install s;
  os::posix::registry_write_raw(STARTUP_APPROVED_KEY, "Other", "REG_BINARY", "x");  // the key exists
  fs::copy_file(testing::standin_program(), s.dir / "korvalix-desktop.exe");
  EXPECT_TRUE(apply_integration(s.request(true, true, true, true)));
  EXPECT_TRUE(fs::exists(s.box.desktop() / "Korvalix.lnk"));
  EXPECT_TRUE(fs::exists(s.box.programs() / "Korvalix.lnk"));
  EXPECT_EQ(s.display_name(), std::nullopt);
  EXPECT_EQ(s.run_value(), "\"" + (s.dir / "korvalix-desktop.exe").string() + "\" --autostart");
  EXPECT_EQ(read_file(os::posix::registry_value_file(STARTUP_APPROVED_KEY, "Korvalix")),
            std::string("REG_BINARY\n\x02\0\0\0\0\0\0\0\0\0\0\0", 23));
  EXPECT_EQ(read_file(s.prefs()), "{\"autoStart\":true}");
  EXPECT_EQ(s.uninstall_string(), "\"" + s.copy().string() + "\" --uninstall");
  EXPECT_EQ(read_file(s.copy()), read_file(*os::current_executable()));
  std::vector<std::uint32_t> pids;
  for (int i = 0; i < 500 && pids.empty(); ++i) {
    pids = find_running_app_pids(s.dir / "korvalix-desktop.exe", std::nullopt, false);
    if (pids.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(pids.size(), 1u);
  EXPECT_TRUE(kill_pids(pids));
}

TEST(ApplyIntegration, OptionsOffRemoveShortcutsAndNameTheApp) {
  Install s;
  ASSERT_TRUE(write_reg_string(RUN_KEY, "Korvalix", "earlier"));
  EXPECT_FALSE(apply_integration(s.request(false, false, false, false)));
  EXPECT_FALSE(fs::exists(s.box.desktop() / "Korvalix.lnk"));
  EXPECT_FALSE(fs::exists(s.box.programs() / "Korvalix.lnk"));
  EXPECT_EQ(s.display_name(), "Korvalix");
  EXPECT_EQ(s.run_value(), "earlier") << "an existing Run value is left alone";
  EXPECT_FALSE(fs::exists(os::posix::registry_key_dir(STARTUP_APPROVED_KEY))) << "the key is never created";
  EXPECT_EQ(read_file(s.prefs()), "{\"autoStart\":false}");
  EXPECT_TRUE(s.uninstall_string());
}

TEST(ApplyIntegration, DisplayNameIsWrittenWithoutAProgramsFolder) {
  Install s;
  fs::remove_all(s.box.programs());
  apply_integration(s.request(true, false, false, false));
  EXPECT_EQ(s.display_name(), "Korvalix");
  EXPECT_FALSE(fs::exists(s.box.programs()));
}

TEST(ApplyIntegration, UpdateAndRepairOnlyRefreshTheCopyAndEntry) {
  Install s;
  fs::copy_file(testing::standin_program(), s.dir / "korvalix-desktop.exe");
  write_file(s.copy(), "old copy");
  EXPECT_FALSE(apply_integration(s.request(false, false, true, true, /*fresh=*/false)));
  EXPECT_TRUE(fs::exists(s.box.desktop() / "Korvalix.lnk"));
  EXPECT_TRUE(fs::exists(s.box.programs() / "Korvalix.lnk"));
  EXPECT_EQ(s.display_name(), std::nullopt);
  EXPECT_EQ(s.run_value(), std::nullopt);
  EXPECT_FALSE(fs::exists(s.prefs()));
  EXPECT_EQ(read_file(s.copy()), read_file(*os::current_executable()));
  EXPECT_EQ(s.uninstall_string(), "\"" + s.copy().string() + "\" --uninstall");
  EXPECT_TRUE(find_running_app_pids(s.dir / "korvalix-desktop.exe", std::nullopt, false).empty());
}

// A file where a key's folder belongs makes every write below it fail.
void block_key(std::string_view key) { write_file(os::posix::registry_key_dir(key), "blocked"); }

TEST(ApplyIntegration, FailedDisplayNameSkipsAutostartAndPreferences) {
  Install s;
  block_key(AUMID_KEY);
  apply_integration(s.request(true, false, true, false));
  EXPECT_EQ(s.run_value(), std::nullopt);
  EXPECT_FALSE(fs::exists(s.prefs()));
  EXPECT_TRUE(s.uninstall_string()) << "the uninstall entry is still written";
}

TEST(ApplyIntegration, FailedRunValueSkipsStartupApprovedAndPreferences) {
  Install s;
  os::posix::registry_write_raw(STARTUP_APPROVED_KEY, "Other", "REG_BINARY", "x");
  block_key(RUN_KEY);
  apply_integration(s.request(true, true, true, false));
  EXPECT_FALSE(fs::exists(os::posix::registry_value_file(STARTUP_APPROVED_KEY, "Korvalix")));
  EXPECT_FALSE(fs::exists(s.prefs()));
  EXPECT_TRUE(s.uninstall_string());
}

TEST(ApplyIntegration, MissingAppDataSkipsOnlyThePreferences) {
  Install s;
  fs::remove_all(s.box.roaming());
  apply_integration(s.request(true, true, true, false));
  EXPECT_TRUE(s.run_value());
  EXPECT_TRUE(s.uninstall_string());
}

TEST(ApplyIntegration, FailedCopyKeepsThePreviousEntry) {
  Install s;
  ASSERT_TRUE(write_reg_string(UNINSTALL_KEY, "UninstallString", "previous"));
  fs::create_directories(s.copy() / "in the way");
  apply_integration(s.request(true, true, false, false));
  EXPECT_EQ(s.uninstall_string(), "previous");
}

TEST(ApplyIntegration, MissingAppIsNotLaunched) {
  Install s;
  EXPECT_FALSE(apply_integration(s.request(true, true, false, true)));
}

TEST(ApplyIntegration, FailedUninstallStringStillLaunches) {
  Install s;
  fs::copy_file(testing::standin_program(), s.dir / "korvalix-desktop.exe");
  block_key(UNINSTALL_KEY);
  EXPECT_TRUE(apply_integration(s.request(true, true, false, true)));
  auto pids = find_running_app_pids(s.dir / "korvalix-desktop.exe", std::nullopt, false);
  for (int i = 0; i < 500 && pids.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pids = find_running_app_pids(s.dir / "korvalix-desktop.exe", std::nullopt, false);
  }
  EXPECT_TRUE(kill_pids(pids));
}

}  // namespace
}  // namespace korvalix
