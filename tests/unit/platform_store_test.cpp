// The Store edition over the package manager stand-in: lookup by exact name, data carried out of
// the package cache, removal outcomes, and the merge copy on real folders.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/process.h"
#include "platform/store.h"
#include "platform_sandbox.h"

namespace korvalix {
namespace {
namespace fs = std::filesystem;
using testing::PlatformSandbox;
using testing::read_file;
using testing::write_file;
using Fields = std::map<std::string, std::string>;

Fields package(std::string name, std::string full, std::string family) {
  return {{"name", std::move(name)}, {"full_name", std::move(full)}, {"family_name", std::move(family)}};
}

TEST(FindStorePackage, ExactNameOnlyAndTheFirstWins) {
  PlatformSandbox box;
  EXPECT_EQ(find_store_package(), std::nullopt);
  box.add_package("1", package("Korvalix.KorvalixPlus", "plus", "plus_f"));
  box.add_package("2", package("Korvalix.Korvali", "short", "short_f"));
  box.add_package("3", package("korvalix.korvalix", "lower", "lower_f"));
  EXPECT_EQ(find_store_package(), std::nullopt);
  box.add_package("4", {{"name", "Korvalix.Korvalix"}, {"family_name", "nofull_f"}});  // unreadable: skipped
  auto first = package("Korvalix.Korvalix", "Korvalix.Korvalix_1.0_x64__abc", "Korvalix.Korvalix_abc");
  first["installed_path"] = "/opt/WindowsApps/Korvalix";
  box.add_package("5", first);
  box.add_package("6", package("Korvalix.Korvalix", "second", "second_f"));
  EXPECT_EQ(find_store_package(), (StorePackage{"Korvalix.Korvalix_1.0_x64__abc", "Korvalix.Korvalix_abc",
                                                fs::path("/opt/WindowsApps/Korvalix")}));
  EXPECT_EQ(find_store_package_blocking()()->full_name, "Korvalix.Korvalix_1.0_x64__abc");
}

void set_time(const fs::path& p, int seconds_from_now) {
  fs::last_write_time(p, fs::file_time_type::clock::now() + std::chrono::seconds(seconds_from_now));
}

TEST(MergeCopyDir, KeepsNewerTargetsReplacesOlderOnesAndCopiesNewSubtrees) {
  PlatformSandbox box;
  const fs::path src = box.root() / "src", dst = box.root() / "dst";
  write_file(src / "same.txt", "cache");
  write_file(src / "newer-target.txt", "cache");
  write_file(src / "older-target.txt", "cache");
  write_file(src / "sub" / "deep" / "x.bin", "deep");
  write_file(box.root() / "outside.txt", "linked content");
  fs::create_symlink(box.root() / "outside.txt", src / "link.txt");
  write_file(dst / "same.txt", "desktop");
  write_file(dst / "newer-target.txt", "desktop");
  write_file(dst / "older-target.txt", "desktop");
  const auto t = fs::last_write_time(src / "same.txt");
  fs::last_write_time(dst / "same.txt", t);
  set_time(dst / "newer-target.txt", 100);
  set_time(dst / "older-target.txt", -100);

  ASSERT_TRUE(merge_copy_dir(src, dst));
  EXPECT_EQ(read_file(dst / "same.txt"), "desktop");
  EXPECT_EQ(read_file(dst / "newer-target.txt"), "desktop");
  EXPECT_EQ(read_file(dst / "older-target.txt"), "cache");
  EXPECT_EQ(fs::last_write_time(dst / "older-target.txt"), fs::last_write_time(src / "older-target.txt"));
  EXPECT_EQ(read_file(dst / "sub" / "deep" / "x.bin"), "deep");
  EXPECT_EQ(read_file(dst / "link.txt"), "linked content");
  EXPECT_FALSE(fs::is_symlink(dst / "link.txt")) << "a link is copied as a file";
  EXPECT_FALSE(fs::exists(dst / "older-target.txt.korvalix-tmp"));
  EXPECT_EQ(read_file(src / "older-target.txt"), "cache") << "sources stay";

  // A second run copies nothing: every copy carries its source's time.
  write_file(dst / "older-target.txt", "edited");
  fs::last_write_time(dst / "older-target.txt", fs::last_write_time(src / "older-target.txt"));
  ASSERT_TRUE(merge_copy_dir(src, dst));
  EXPECT_EQ(read_file(dst / "older-target.txt"), "edited");
}

TEST(MergeCopyDir, MissingSourceIsNothingAndFirstErrorStops) {
  PlatformSandbox box;
  EXPECT_TRUE(merge_copy_dir(box.root() / "none", box.root() / "t"));
  EXPECT_FALSE(fs::exists(box.root() / "t"));
  write_file(box.root() / "src" / "a" / "f", "x");
  write_file(box.root() / "dst" / "a", "a file where a folder must go");
  const auto r = merge_copy_dir(box.root() / "src", box.root() / "dst");
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
}

struct StoreFixture {
  PlatformSandbox box;
  StorePackage pkg{"Korvalix.Korvalix_2.0_x64__k", "Korvalix.Korvalix_k", std::nullopt};
  PlatformTimings quick;
  fs::path cache() const { return box.local() / "Packages" / pkg.family_name / "LocalCache"; }
  void install(Fields extra = {}) {
    auto f = package("Korvalix.Korvalix", pkg.full_name, pkg.family_name);
    if (pkg.installed_path) f["installed_path"] = pkg.installed_path->string();
    f.merge(extra);
    box.add_package("korvalix", f);
  }
  StoreFixture() {
    quick.store_remove_timeout = std::chrono::milliseconds(1000);
    quick.store_poll_interval = std::chrono::milliseconds(10);
    quick.kill_timeout = std::chrono::milliseconds(2000);
  }
};

TEST(RetireStoreEdition, CarriesTheDataOutAndRemovesThePackage) {
  StoreFixture s;
  s.install({{"removal_delay_ms", "50"}});
  write_file(s.cache() / "Roaming" / "app.korvalix.desktop" / "settings.json", "roaming");
  write_file(s.cache() / "Local" / "app.korvalix.desktop" / "cache" / "db", "local");
  ASSERT_TRUE(retire_store_edition(s.pkg, s.quick));
  EXPECT_EQ(read_file(s.box.roaming() / "app.korvalix.desktop" / "settings.json"), "roaming");
  EXPECT_EQ(read_file(s.box.local() / "app.korvalix.desktop" / "cache" / "db"), "local");
  EXPECT_EQ(find_store_package(), std::nullopt);
}

TEST(RetireStoreEdition, NeverStartedEditionHasNothingToCopy) {
  StoreFixture s;
  s.install();
  ASSERT_TRUE(retire_store_edition(s.pkg, s.quick));
  EXPECT_FALSE(fs::exists(s.box.roaming() / "app.korvalix.desktop"));
}

TEST(RetireStoreEdition, ClosesTheRunningStoreApp) {
  StoreFixture s;
  const fs::path dir = s.box.root() / "WindowsApps" / "Korvalix";
  fs::create_directories(dir);
  fs::copy_file(testing::standin_program(), dir / "Korvalix.exe");
  ASSERT_TRUE(launch_app(dir, "Korvalix.exe"));
  for (int i = 0; i < 500 && pids_under_dir(dir).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_FALSE(pids_under_dir(dir).empty());
  s.pkg.installed_path = dir;
  s.install();
  ASSERT_TRUE(retire_store_edition(s.pkg, s.quick));
  EXPECT_TRUE(pids_under_dir(dir).empty());
}

struct RetireCase {
  const char* name;
  Fields record;
  std::optional<StoreRetireError::Kind> kind;  // none: success
  std::string text_prefix;
};

class RetireOutcome : public ::testing::TestWithParam<RetireCase> {};

TEST_P(RetireOutcome, JudgesByTheFinalCheck) {
  StoreFixture s;
  s.install(GetParam().record);
  const auto r = retire_store_edition(s.pkg, s.quick);
  if (!GetParam().kind) {
    EXPECT_TRUE(r) << r.error().message;
    return;
  }
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, *GetParam().kind);
  EXPECT_TRUE(r.error().message.starts_with(GetParam().text_prefix)) << r.error().message;
}

INSTANTIATE_TEST_SUITE_P(
    Variants, RetireOutcome,
    ::testing::Values(
        RetireCase{"completed", {}, std::nullopt, ""},
        RetireCase{"error_but_gone", {{"removal_status", "Error"}, {"removal_extended_error", "80073CFA"}},
                   std::nullopt, ""},
        RetireCase{"extended_error_still_installed",
                   {{"removal_status", "Error"}, {"removal_extended_error", "80073CFA"},
                    {"removal_error_text", "Removal failed."}, {"removal_deletes", "no"}},
                   StoreRetireError::Kind::Remove, "0x80073cfa Removal failed."},
        RetireCase{"completed_but_still_installed", {{"removal_deletes", "no"}}, StoreRetireError::Kind::Remove,
                   "kaldırma sonrası hâlâ kurulu"},
        RetireCase{"positive_code_is_no_error", {{"removal_extended_error", "00000001"}, {"removal_deletes", "no"}},
                   StoreRetireError::Kind::Remove, "kaldırma sonrası hâlâ kurulu"},
        RetireCase{"hangs_and_is_cancelled", {{"removal_status", "hang"}, {"removal_deletes", "no"}},
                   StoreRetireError::Kind::Remove, "1 sn içinde bitmedi"},
        RetireCase{"hangs_but_gone_after_cancel", {{"removal_status", "hang"}}, std::nullopt, ""},
        RetireCase{"request_refused", {{"removal_start_error", "80070005"}}, StoreRetireError::Kind::Remove,
                   "0x80070005 "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RetireStoreEdition, DataFailuresLeaveThePackageAlone) {
  {
    StoreFixture s;
    s.install();
    fs::remove_all(s.box.local());
    const auto r = retire_store_edition(s.pkg, s.quick);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, StoreRetireError::Kind::Data);
    EXPECT_EQ(r.error().message, "LocalAppData yok");
  }
  {
    StoreFixture s;
    s.install();
    fs::remove_all(s.box.roaming());
    const auto r = retire_store_edition(s.pkg, s.quick);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "AppData yok");
    EXPECT_TRUE(find_store_package());
  }
  {
    StoreFixture s;
    s.install();
    write_file(s.cache() / "Roaming" / "app.korvalix.desktop" / "f", "x");
    write_file(s.cache() / "Local" / "app.korvalix.desktop" / "g", "y");
    write_file(s.box.roaming() / "app.korvalix.desktop", "a file where the folder belongs");
    const auto r = retire_store_edition(s.pkg, s.quick);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, StoreRetireError::Kind::Data);
    const std::string source = (s.cache() / "Roaming" / "app.korvalix.desktop").string() + ": ";
    EXPECT_TRUE(r.error().message.starts_with(source)) << r.error().message;
    EXPECT_FALSE(fs::exists(s.box.local() / "app.korvalix.desktop")) << "the second pair is not tried";
    EXPECT_TRUE(find_store_package()) << "no removal after a data failure";
  }
}

TEST(FmtStoreRetireError, NamesTheStage) {
  EXPECT_EQ(fmt_store_retire_error({StoreRetireError::Kind::Data, "AppData yok"}), "veri aktarılamadı: AppData yok");
  EXPECT_EQ(fmt_store_retire_error({StoreRetireError::Kind::Remove, "x"}), "paket kaldırılamadı: x");
}

}  // namespace
}  // namespace korvalix
