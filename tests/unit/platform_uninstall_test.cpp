// The uninstall clean-up over the stand-ins, after a real run of the stand-in setup.
#include <gtest/gtest.h>

#include "platform/os/os.h"
#include "platform/integration.h"
#include "platform/os/posix/standin.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/uninstall.h"
#include "platform_sandbox.h"

namespace korvalix {
namespace {
namespace fs = std::filesystem;
using testing::PlatformSandbox;
using testing::read_file;
using testing::write_file;

struct Installed {
  PlatformSandbox box;
  fs::path dir = box.root() / "Program Files" / "Korvalix";
  fs::path log = box.root() / "standin.log";
  Installed() {
    box.set_env("KORVALIX_STANDIN_LOG", log.string());
    const fs::path setup = box.root() / "Korvalix-Setup.exe";
    fs::copy_file(testing::standin_program(), setup);
    EXPECT_EQ(run_and_wait(setup, "/S /D=" + dir.string()).value_or(99), 0u);
    // The finish step as a fresh install with autostart writes it (the approval key exists on a
    // Windows that has started programs before).
    fs::create_directories(os::posix::registry_key_dir(STARTUP_APPROVED_KEY));
    InstallOptions autostart;
    autostart.launchAfter = false;
    EXPECT_FALSE(apply_integration({dir, "korvalix-desktop.exe", autostart, true}));
    EXPECT_TRUE(autostart_present());
    write_file(dir / "KorvalixSetup.exe", "setup copy");
    for (auto user : CREDENTIAL_USERS) os::posix::credential_write(credential_target(user), "secret");
    write_file(box.roaming() / "app.korvalix.desktop" / "settings.json", "{}");
    write_file(box.local() / "app.korvalix.desktop" / "cache" / "x", "x");
    EXPECT_TRUE(write_reg_string(AUMID_KEY, "DisplayName", "Korvalix"));
  }
  UninstallRequest request(bool keep) const { return {read_installed_app(), keep}; }
  // The app's values under the Run key and its approval, which the app's uninstaller removes.
  static bool autostart_present() {
    return read_reg_string(RUN_KEY, "Korvalix").has_value() &&
           fs::exists(os::posix::registry_value_file(STARTUP_APPROVED_KEY, "Korvalix"));
  }
  static bool autostart_absent() {
    return !read_reg_string(RUN_KEY, "Korvalix") &&
           !fs::exists(os::posix::registry_value_file(STARTUP_APPROVED_KEY, "Korvalix"));
  }
  bool tokens_present() const {
    return fs::exists(os::posix::credential_file("access_token.app.korvalix.desktop")) &&
           fs::exists(os::posix::credential_file("refresh_token.app.korvalix.desktop"));
  }
};

TEST(PlatformUninstall, RemovesEverythingWithoutKeepingData) {
  Installed s;
  ASSERT_TRUE(s.request(false).installed);
  const auto request = s.request(false);
  EXPECT_TRUE(platform_uninstall_blocking(request)());
  EXPECT_EQ(read_file(s.log).substr(read_file(s.log).find("uninstall")), "uninstall /S _?=" + s.dir.string() + "\n");
  EXPECT_FALSE(fs::exists(s.dir)) << "an emptied install folder goes";
  EXPECT_FALSE(s.tokens_present());
  EXPECT_FALSE(fs::exists(os::posix::credential_file("access_token.app.korvalix.desktop")));
  EXPECT_FALSE(fs::exists(s.box.roaming() / "app.korvalix.desktop"));
  EXPECT_FALSE(fs::exists(s.box.local() / "app.korvalix.desktop"));
  EXPECT_EQ(read_reg_string(SETTINGS_KEY, std::nullopt), std::nullopt);
  EXPECT_EQ(read_reg_string(AUMID_KEY, "DisplayName"), std::nullopt);
  EXPECT_EQ(read_installed_app(), std::nullopt);
  EXPECT_TRUE(s.autostart_absent());
}

TEST(PlatformUninstall, KeepingDataStillDeletesTokensAndCleansTheFolder) {
  Installed s;
  write_file(s.dir / "user-notes.txt", "left by the user");
  EXPECT_TRUE(platform_uninstall(s.request(true)));
  EXPECT_FALSE(s.tokens_present());
  EXPECT_EQ(read_file(s.box.roaming() / "app.korvalix.desktop" / "settings.json"), "{}");
  EXPECT_TRUE(fs::exists(s.box.local() / "app.korvalix.desktop" / "cache" / "x"));
  EXPECT_TRUE(read_reg_string(SETTINGS_KEY, std::nullopt));
  EXPECT_TRUE(fs::exists(s.dir / "user-notes.txt")) << "a folder with files left keeps them";
  EXPECT_FALSE(fs::exists(s.dir / "uninstall.exe"));
  EXPECT_FALSE(fs::exists(s.dir / "KorvalixSetup.exe"));
  EXPECT_EQ(read_reg_string(AUMID_KEY, "DisplayName"), std::nullopt);
  EXPECT_TRUE(s.autostart_absent()) << "kept data is the user's; the autostart goes with the app";
}

TEST(PlatformUninstall, FailingUninstallerChangesNothing) {
  Installed s;
  s.box.set_env("KORVALIX_STANDIN_UNINSTALL_EXIT", "2");
  EXPECT_FALSE(platform_uninstall(s.request(false)));
  EXPECT_TRUE(s.tokens_present());
  EXPECT_TRUE(fs::exists(s.box.roaming() / "app.korvalix.desktop" / "settings.json"));
  EXPECT_TRUE(fs::exists(s.dir / "KorvalixSetup.exe"));
  EXPECT_TRUE(read_reg_string(AUMID_KEY, "DisplayName"));
  EXPECT_TRUE(s.autostart_present());

  fs::remove(s.dir / "uninstall.exe");
  EXPECT_FALSE(platform_uninstall(s.request(false))) << "an uninstaller that cannot start fails too";
  EXPECT_TRUE(s.tokens_present());
}

TEST(PlatformUninstall, LinksInsideDataFoldersGoButTheirTargetsStay) {
  Installed s;
  const fs::path elsewhere = s.box.root() / "elsewhere";
  write_file(elsewhere / "precious.txt", "keep me");
  fs::create_directory_symlink(elsewhere, s.box.roaming() / "app.korvalix.desktop" / "linked-folder");
  fs::create_symlink(elsewhere / "precious.txt", s.box.local() / "app.korvalix.desktop" / "linked-file");
  EXPECT_TRUE(platform_uninstall(s.request(false)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(s.box.roaming() / "app.korvalix.desktop")));
  EXPECT_EQ(read_file(elsewhere / "precious.txt"), "keep me");
}

TEST(PlatformUninstall, WithoutARecordOnlyCleansUp) {
  PlatformSandbox box;
  os::posix::credential_write(credential_target("access_token"), "t");
  write_file(box.roaming() / "app.korvalix.desktop" / "a", "a");
  ASSERT_TRUE(write_reg_string(AUMID_KEY, "DisplayName", "Korvalix"));
  EXPECT_TRUE(platform_uninstall(UninstallRequest{std::nullopt, false}));
  EXPECT_FALSE(fs::exists(os::posix::credential_file("access_token.app.korvalix.desktop")));
  EXPECT_FALSE(fs::exists(box.roaming() / "app.korvalix.desktop"));
  EXPECT_EQ(read_reg_string(AUMID_KEY, "DisplayName"), "Korvalix") << "only a recorded install removes the name";
  EXPECT_TRUE(platform_uninstall(UninstallRequest{std::nullopt, true})) << "no tokens stored: still true";
}

TEST(CredentialTarget, UserThenService) {
  EXPECT_EQ(credential_target("access_token"), "access_token.app.korvalix.desktop");
  EXPECT_EQ(credential_target("refresh_token"), "refresh_token.app.korvalix.desktop");
}

}  // namespace
}  // namespace korvalix
