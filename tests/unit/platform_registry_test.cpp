// The registry reads and writes, the installed-app record and the known folders over the POSIX
// stand-ins in a private sandbox.
#include <gtest/gtest.h>

#include "platform/os/os.h"
#include "platform/os/posix/standin.h"
#include "platform/registry.h"
#include "platform_sandbox.h"

namespace korvalix {
namespace {
namespace fs = std::filesystem;
using testing::PlatformSandbox;
namespace posix = os::posix;

std::string sz(std::string_view text) { return std::string(text) + '\0'; }

TEST(RegistryStandIn, ReadsOnlyNonEmptyStringValues) {
  PlatformSandbox box;
  const std::string key = "Software\\Test";
  posix::registry_write_raw(key, "dword", "REG_DWORD", std::string("\x01\0\0\0", 4));
  posix::registry_write_raw(key, "multi", "REG_MULTI_SZ", std::string("a\0b\0\0", 5));
  posix::registry_write_raw(key, "zero", "REG_SZ", "");
  posix::registry_write_raw(key, "empty", "REG_SZ", sz(""));
  posix::registry_write_raw(key, "cut", "REG_SZ", std::string("ab\0cd", 5));
  posix::registry_write_raw(key, "unterminated", "REG_SZ", "abc");
  posix::registry_write_raw(key, std::nullopt, "REG_SZ", sz("default"));

  EXPECT_EQ(read_reg_string(key, "dword"), std::nullopt);
  EXPECT_EQ(read_reg_string(key, "multi"), std::nullopt);
  EXPECT_EQ(read_reg_string(key, "zero"), std::nullopt);
  EXPECT_EQ(read_reg_string(key, "empty"), std::optional<std::string>(""));
  EXPECT_EQ(read_reg_string(key, "cut"), std::optional<std::string>("ab"));
  EXPECT_EQ(read_reg_string(key, "unterminated"), std::optional<std::string>("abc"));
  EXPECT_EQ(read_reg_string(key, std::nullopt), std::optional<std::string>("default"));
  EXPECT_EQ(read_reg_string(key, "missing"), std::nullopt);
  EXPECT_EQ(read_reg_string("Software\\Missing", std::nullopt), std::nullopt);
}

TEST(RegistryStandIn, WriteCreatesKeysAndRoundTrips) {
  PlatformSandbox box;
  const std::string key = "Software\\A\\B\\C";
  ASSERT_TRUE(write_reg_string(key, "Name with / and =", "Değer \"x\""));
  ASSERT_TRUE(write_reg_string(key, std::nullopt, ""));
  EXPECT_EQ(read_reg_string(key, "Name with / and ="), std::optional<std::string>("Değer \"x\""));
  EXPECT_EQ(read_reg_string(key, std::nullopt), std::optional<std::string>(""));
  EXPECT_EQ(read_reg_string(key, "name with / and ="), std::nullopt) << "value names are kept apart by case here";
  // A value and a subkey of the same name live side by side.
  ASSERT_TRUE(write_reg_string("Software\\A", "B", "value"));
  EXPECT_EQ(read_reg_string("Software\\A", "B"), std::optional<std::string>("value"));
  EXPECT_EQ(read_reg_string(key, "Name with / and ="), std::optional<std::string>("Değer \"x\""));
}

TEST(RegistryStandIn, RefusedWriteNamesTheKeyAndStatus) {
  PlatformSandbox box;
  // A file where the key's folder belongs: the write is refused.
  testing::write_file(posix::registry_key_dir("Software\\Microsoft\\Windows\\CurrentVersion"), "blocker");
  const auto r = write_reg_string(RUN_KEY, "Korvalix", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "kayıt defterine yazılamadı (Software\\Microsoft\\Windows\\CurrentVersion\\Run): 5");
}

TEST(RegistryStandIn, DeleteTreeRemovesSubkeysAndIgnoresMissingKeys) {
  PlatformSandbox box;
  ASSERT_TRUE(write_reg_string("Software\\Korvalix\\Korvalix\\Sub", "v", "1"));
  ASSERT_TRUE(write_reg_string(SETTINGS_KEY, std::nullopt, "C:\\x"));
  ASSERT_TRUE(write_reg_string("Software\\Korvalix", "kept", "1"));
  delete_reg_tree(SETTINGS_KEY);
  EXPECT_EQ(read_reg_string(SETTINGS_KEY, std::nullopt), std::nullopt);
  EXPECT_EQ(read_reg_string("Software\\Korvalix\\Korvalix\\Sub", "v"), std::nullopt);
  EXPECT_FALSE(fs::exists(posix::registry_key_dir(SETTINGS_KEY)));
  EXPECT_EQ(read_reg_string("Software\\Korvalix", "kept"), std::optional<std::string>("1"));
  delete_reg_tree(SETTINGS_KEY);  // now missing: nothing happens
  delete_reg_tree("");            // never the whole hive
  EXPECT_EQ(read_reg_string("Software\\Korvalix", "kept"), std::optional<std::string>("1"));
}

// A linked key on the way (the parent key, or the key itself) is never followed: what the link
// points at stays whole; a key that is itself a link loses only the link.
TEST(RegistryStandIn, DeleteTreeNeverFollowsALinkedKey) {
  PlatformSandbox box;
  const fs::path elsewhere = box.root() / "elsewhere";
  testing::write_file(elsewhere / "Korvalix" / "Korvalix" / "=", "REG_SZ\nkeep");
  testing::write_file(elsewhere / "Korvalix" / "precious.txt", "keep me");
  fs::create_directories(posix::registry_key_dir("Software"));
  fs::create_directory_symlink(elsewhere / "Korvalix", posix::registry_key_dir("Software\\Korvalix"));
  delete_reg_tree(SETTINGS_KEY);
  EXPECT_EQ(testing::read_file(elsewhere / "Korvalix" / "Korvalix" / "="), "REG_SZ\nkeep");
  EXPECT_EQ(testing::read_file(elsewhere / "Korvalix" / "precious.txt"), "keep me");

  fs::remove(posix::registry_key_dir("Software\\Korvalix"));
  fs::create_directories(posix::registry_key_dir("Software\\Korvalix"));
  fs::create_directory_symlink(elsewhere / "Korvalix", posix::registry_key_dir(SETTINGS_KEY));
  delete_reg_tree(SETTINGS_KEY);
  EXPECT_FALSE(fs::exists(fs::symlink_status(posix::registry_key_dir(SETTINGS_KEY))));
  EXPECT_EQ(testing::read_file(elsewhere / "Korvalix" / "Korvalix" / "="), "REG_SZ\nkeep");
  EXPECT_EQ(testing::read_file(elsewhere / "Korvalix" / "precious.txt"), "keep me");
}

struct InstalledCase {
  const char* name;
  std::optional<std::string> display_version, uninstall_string, install_location, main_binary, settings_default;
  std::optional<InstalledApp> expected;
};

class ReadInstalledApp : public ::testing::TestWithParam<InstalledCase> {};

TEST_P(ReadInstalledApp, FollowsPresenceLocationAndQuoteRules) {
  PlatformSandbox box;
  const auto& c = GetParam();
  const std::string key(UNINSTALL_KEY);
  if (c.display_version) posix::registry_write_raw(key, "DisplayVersion", "REG_SZ", sz(*c.display_version));
  if (c.uninstall_string) posix::registry_write_raw(key, "UninstallString", "REG_SZ", sz(*c.uninstall_string));
  if (c.install_location) posix::registry_write_raw(key, "InstallLocation", "REG_SZ", sz(*c.install_location));
  if (c.main_binary) posix::registry_write_raw(key, "MainBinaryName", "REG_SZ", sz(*c.main_binary));
  if (c.settings_default) posix::registry_write_raw(SETTINGS_KEY, std::nullopt, "REG_SZ", sz(*c.settings_default));
  EXPECT_EQ(read_installed_app(), c.expected);
}

const std::string DEF("korvalix-desktop.exe");
using S = std::optional<std::string>;
const auto none = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadInstalledApp,
    ::testing::Values(
        InstalledCase{"nothing_recorded_ignores_settings", none, none, none, none, S("C:\\Korvalix"), std::nullopt},
        InstalledCase{"only_uninstall_string_uses_settings", none, S("\"x\" --uninstall"), none, none,
                      S("C:\\Korvalix"), InstalledApp{"", "C:\\Korvalix", DEF}},
        InstalledCase{"full_entry", S("1.2.3"), none, S("C:\\Apps\\Korvalix"), S("k.exe"), none,
                      InstalledApp{"1.2.3", "C:\\Apps\\Korvalix", "k.exe"}},
        InstalledCase{"blanks_and_quotes_stripped", S("1"), none, S("  \"C:\\K\"  "), none, none,
                      InstalledApp{"1", "C:\\K", DEF}},
        InstalledCase{"two_quotes_each_side", S("1"), none, S("\"\"C:\\K\"\""), none, none,
                      InstalledApp{"1", "C:\\K", DEF}},
        InstalledCase{"inner_blanks_kept", S("1"), none, S("\" C:\\My Apps\\K \""), none, none,
                      InstalledApp{"1", " C:\\My Apps\\K ", DEF}},
        InstalledCase{"only_quotes_falls_back", S("1"), none, S("\"\""), none, S("D:\\K"),
                      InstalledApp{"1", "D:\\K", DEF}},
        InstalledCase{"only_blanks_no_fallback", S("1"), none, S("   "), none, none, std::nullopt},
        InstalledCase{"blank_settings_default_is_no_fallback", S("1"), none, none, none, S(" \t"), std::nullopt},
        InstalledCase{"quote_blank_quote_is_a_blank", S("1"), none, S("\" \""), none, S("D:\\K"),
                      InstalledApp{"1", " ", DEF}},
        InstalledCase{"settings_value_keeps_blanks", S("1"), none, none, none, S("  D:\\K  "),
                      InstalledApp{"1", "  D:\\K  ", DEF}},
        InstalledCase{"version_with_blanks_kept", S(" 2.0 "), none, S("C:\\K"), none, none,
                      InstalledApp{" 2.0 ", "C:\\K", DEF}},
        InstalledCase{"blank_version_not_presence", S("  "), none, none, none, S("C:\\K"), std::nullopt},
        InstalledCase{"location_alone_is_presence", none, none, S("C:\\K"), none, none, InstalledApp{"", "C:\\K", DEF}},
        InstalledCase{"empty_main_binary_is_default", S("1"), none, S("C:\\K"), S(""), none,
                      InstalledApp{"1", "C:\\K", DEF}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadInstalledAppTypes, NonStringMainBinaryCountsAsAbsent) {
  PlatformSandbox box;
  const std::string key(UNINSTALL_KEY);
  posix::registry_write_raw(key, "DisplayVersion", "REG_SZ", sz("1"));
  posix::registry_write_raw(key, "InstallLocation", "REG_SZ", sz("C:\\K"));
  for (const char* type : {"REG_DWORD", "REG_MULTI_SZ"}) {
    posix::registry_write_raw(key, "MainBinaryName", type, sz("other.exe"));
    const auto app = read_installed_app();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->main_binary, DEF) << type;
  }
}

TEST(KnownFolders, MissingFolderIsNoneAndNotCreated) {
  PlatformSandbox box;
  EXPECT_EQ(known_folder(KnownFolder::Desktop), std::optional<fs::path>(box.desktop()));
  EXPECT_EQ(known_folder(KnownFolder::Programs), std::optional<fs::path>(box.programs()));
  EXPECT_EQ(known_folder(KnownFolder::RoamingAppData), std::optional<fs::path>(box.roaming()));
  EXPECT_EQ(known_folder(KnownFolder::LocalAppData), std::optional<fs::path>(box.local()));
  fs::remove_all(box.desktop());
  EXPECT_EQ(known_folder(KnownFolder::Desktop), std::nullopt);
  EXPECT_FALSE(fs::exists(box.desktop()));
}

}  // namespace
}  // namespace korvalix
