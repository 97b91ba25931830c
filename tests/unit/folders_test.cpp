#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <fstream>
#include <functional>
#include <thread>

#include "commands.h"
#include "engine_fixture.h"
#include "folders.h"
#include "platform/os/os.h"
#include "platform/platform_impl.h"
#include "temp_dir.h"

namespace korvalix {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Engine;
using testing::FakePlatform;

class Folders : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("korvalix-folders-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "existing");
    std::ofstream(root / "a-file") << "x";
    platform.on_free_space = [this](const fs::path& dir) {
      asked.push_back(dir);
      return std::optional<DiskSpace>(DiskSpace{100, 1000});
    };
  }
  void TearDown() override { fs::remove_all(root); }

  bool probe_left_behind() {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (entry.path().filename().string().starts_with(".korvalix-setup-")) return true;
    }
    return false;
  }

  fs::path root;
  FakePlatform platform;
  std::vector<fs::path> asked;
};

TEST(PathSteps, WalkStartsAndNames) {
  using V = std::vector<std::string>;
  const struct {
    const char* path;
    PathSteps windows;
  } cases[] = {
      {"C:\\Oyunlar\\Korvalix", {"C:\\", V{"Oyunlar", "Korvalix"}}},
      {"C:/a//b/./c/", {"C:/", V{"a", "b", "c"}}},
      {"C:\\a\\yok\\..\\b", {"C:\\", V{"a", "b"}}},  // ".." is read as Windows reads it
      {"C:\\..\\..\\b", {"C:\\", V{"b"}}},            // nothing above the root
      {"C:a\\b", {"C:", V{"a", "b"}}},                    // the drive's working folder
      {"..\\..\\a\\..\\b", {"", V{"..", "..", "b"}}},
      {"\\\\sunucu\\pay\\Oyunlar", {"\\\\sunucu\\pay\\", V{"Oyunlar"}}},
      {"\\\\?\\C:\\a\\..\\b/c", {"\\\\?\\C:\\", V{"a", "..", "b/c"}}},  // taken as written
      {"\\\\sunucu", {"\\\\sunucu", V{}}},  // no share: nothing to walk into
      {"\\Oyunlar\\x", {"\\", V{"Oyunlar", "x"}}},
      {"", {"", V{}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(windows_path_steps(c.path), c.windows);
  }
  EXPECT_EQ(posix_path_steps("/a//b/./../c/"), (PathSteps{"/", V{"a", "b", "..", "c"}}));  // ".." as the system reads it
  EXPECT_EQ(posix_path_steps("a\\b/c"), (PathSteps{"", V{"a\\b", "c"}}));
}

TEST_F(Folders, NearestExistingAncestor) {
  EXPECT_EQ(nearest_existing_ancestor(root / "existing"), root / "existing");
  EXPECT_EQ(nearest_existing_ancestor(root / "existing" / "new" / "deeper"), root / "existing");
  EXPECT_EQ(nearest_existing_ancestor(root / "a-file"), root);  // a file is not a directory
  EXPECT_EQ(nearest_existing_ancestor(root / "a-file" / "below"), root);
  EXPECT_EQ(nearest_existing_ancestor(""), std::nullopt);
  EXPECT_EQ(nearest_existing_ancestor("Q:\\Oyunlar\\Korvalix"), std::nullopt);  // no such drive here
  fs::create_directory_symlink(root / "existing", root / "link");
  EXPECT_EQ(nearest_existing_ancestor(root / "link" / "x"), root / "link");  // links are followed
  EXPECT_EQ(nearest_existing_ancestor(root / "existing" / "yok" / ".." / "x"), root / "existing");
  EXPECT_EQ(nearest_existing_ancestor(root / "existing" / "." / ".." / "existing" / "x"),
            root / "existing" / ".." / "existing");
  EXPECT_EQ(nearest_existing_ancestor("/"), fs::path("/"));
  EXPECT_EQ(nearest_existing_ancestor("yok-boyle-bir-klasor/x"), std::nullopt);  // the working folder is no answer
}

TEST_F(Folders, CheckOfAFolderThatDoesNotExistYet) {
  const fs::path target = root / "existing" / "Korvalix";
  const FolderCheck c = check_folder(platform, target);
  EXPECT_EQ(c.path, target.string());  // no product folder added here
  EXPECT_TRUE(c.writable);
  EXPECT_EQ(c.freeBytes, 100u);
  EXPECT_EQ(c.totalBytes, 1000u);
  EXPECT_EQ(asked, (std::vector<fs::path>{root / "existing"}));  // asked about the parent's volume
  EXPECT_FALSE(probe_left_behind());
  EXPECT_FALSE(fs::exists(target));
}

// Whatever sits under the probe names of the process id (a stale file, a link to a file, a link
// to nowhere) is left as it is: the probe goes elsewhere and the check still reports writable.
TEST_F(Folders, ThingsPlantedAtTheProbesPlaceAreLeftAlone) {
  platform.pid = 777;
  const fs::path dir = root / "existing";
  const fs::path target = root / "precious.txt";
  std::ofstream(target) << "keep me";
  struct Plant {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  const Plant plants[] = {
      {"stale file", [](const fs::path& at) { std::ofstream(at) << "stale"; }},
      {"link to a file", [&](const fs::path& at) { fs::create_symlink(target, at); }},
      {"dangling link", [&](const fs::path& at) { fs::create_symlink(root / "nothing-here", at); }},
  };
  for (const auto& plant : plants) {
    SCOPED_TRACE(plant.name);
    const fs::path at = dir / ".korvalix-setup-777.tmp";
    plant.make(at);
    const FolderCheck c = check_folder(platform, dir);
    EXPECT_TRUE(c.writable);
    EXPECT_TRUE(fs::exists(fs::symlink_status(at)));
    EXPECT_EQ(test::slurp(target), "keep me");
    EXPECT_FALSE(fs::exists(root / "nothing-here"));
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path());
    EXPECT_EQ(left, std::vector<fs::path>{at});  // the probe itself is gone
    fs::remove(at);
  }
}

// The creation itself refuses any existing entry and never follows a link.
TEST_F(Folders, ProbeCreationIsExclusive) {
  const fs::path target = root / "precious.txt";
  std::ofstream(target) << "keep me";
  fs::create_symlink(target, root / "link");
  const auto folder = os::open_folder(root);
  ASSERT_TRUE(folder);
  EXPECT_FALSE(os::create_and_remove_new_file(*folder, "link"));
  EXPECT_FALSE(os::create_and_remove_new_file(*folder, "precious.txt"));
  EXPECT_EQ(test::slurp(target), "keep me");
  EXPECT_TRUE(fs::is_symlink(root / "link"));
  fs::create_symlink(root / "nothing-here", root / "dangling");
  EXPECT_FALSE(os::create_and_remove_new_file(*folder, "dangling"));
  EXPECT_FALSE(fs::exists(root / "nothing-here"));
  EXPECT_TRUE(os::create_and_remove_new_file(*folder, "fresh"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "fresh")));
}

// While a link on the way to the folder is switched between two folders, every probe is removed
// from the folder it was made in.
TEST_F(Folders, ProbeIsRemovedWhereItWasMadeWhileALinkIsSwitched) {
  fs::create_directories(root / "a");
  fs::create_directories(root / "b");
  fs::create_directory_symlink(root / "a", root / "link");
  std::atomic<bool> stop{false};
  std::thread switcher([&] {
    for (bool to_b = true; !stop.load(); to_b = !to_b) {
      std::error_code ec;
      fs::remove(root / "next", ec);
      fs::create_directory_symlink(root / (to_b ? "b" : "a"), root / "next", ec);
      fs::rename(root / "next", root / "link", ec);  // the link is replaced in one step
    }
  });
  int writable = 0;
  for (int i = 0; i < 5000; ++i) writable += check_folder(platform, root / "link" / "Korvalix").writable ? 1 : 0;
  stop = true;
  switcher.join();
  EXPECT_EQ(writable, 5000);
  EXPECT_FALSE(probe_left_behind());
}

// A folder deeper than the longest path the system takes in one call is still found: the walk
// takes one name at a time.
TEST_F(Folders, NearestFolderBeyondTheLongestPath) {
  const std::string name(100, 'a');  // 50 levels: over 5000 bytes of path
  const auto made = test::make_nested_folders(root / "existing", name, 50);
  ASSERT_TRUE(made);
  const fs::path deep = *made;
  ASSERT_GT(deep.native().size(), static_cast<std::size_t>(PATH_MAX));
  const auto nearest = nearest_existing_ancestor(deep / "new" / "deeper");
  ASSERT_TRUE(nearest);
  EXPECT_TRUE(*nearest == deep) << "found " << nearest->native().size() << " bytes of path of " << deep.native().size();
  const FolderCheck c = check_folder(platform, deep / "new");
  EXPECT_TRUE(c.writable);
  os::remove_tree(root / "existing" / name);
  EXPECT_FALSE(fs::exists(root / "existing" / name));
}

// The real volume query of a folder deeper than the system takes in one call: asked of the folder
// the walk opened, it has an answer, the same as for a shallow folder of that volume.
TEST_F(Folders, FreeSpaceBeyondTheLongestPath) {
  const std::string name(100, 'b');
  const auto made = test::make_nested_folders(root / "existing", name, 50);
  ASSERT_TRUE(made);
  const fs::path deep = *made;
  ASSERT_GT(deep.native().size(), static_cast<std::size_t>(PATH_MAX));
  const auto real = make_platform();
  const auto shallow = free_space(*real, root / "existing");
  ASSERT_TRUE(shallow);
  const auto space = free_space(*real, deep / "new");
  ASSERT_TRUE(space);
  EXPECT_EQ(space->total, shallow->total);
  const FolderCheck c = check_folder(*real, deep / "new");
  EXPECT_TRUE(c.writable);
  ASSERT_TRUE(c.freeBytes.has_value());
  EXPECT_EQ(c.totalBytes, shallow->total);
  os::remove_tree(root / "existing" / name);
}

// The probe's name is not the process id alone, and two checks of one folder use different names.
TEST_F(Folders, ProbeNamesCannotBeForeseen) {
  platform.pid = 777;
  const fs::path dir = root / "existing";
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, dir.c_str(), IN_CREATE), 0);
  EXPECT_TRUE(check_folder(platform, dir).writable);
  EXPECT_TRUE(check_folder(platform, dir).writable);
  std::vector<std::string> created;
  alignas(inotify_event) char buffer[4096];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* p = buffer; p < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(p);
      if (event->len > 0) created.emplace_back(event->name);
      p += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watch);
  ASSERT_EQ(created.size(), 2u);
  EXPECT_NE(created[0], created[1]);
  for (const auto& name : created) {
    EXPECT_TRUE(name.starts_with(".korvalix-setup-777-")) << name;
    EXPECT_TRUE(name.ends_with(".tmp")) << name;
  }
  EXPECT_FALSE(probe_left_behind());
}

TEST_F(Folders, NoAncestorOrNoSpaceAnswer) {
  const FolderCheck none = check_folder(platform, "");
  EXPECT_EQ(none, (FolderCheck{"", false, std::nullopt, std::nullopt}));
  const FolderCheck drive = check_folder(platform, "Q:\\Oyunlar");
  EXPECT_FALSE(drive.writable);
  EXPECT_FALSE(drive.freeBytes.has_value());
  EXPECT_TRUE(asked.empty());

  platform.on_free_space = [](const fs::path&) { return std::optional<DiskSpace>{}; };
  const FolderCheck unknown_space = check_folder(platform, root / "existing");
  EXPECT_TRUE(unknown_space.writable);
  EXPECT_FALSE(unknown_space.freeBytes.has_value());
  EXPECT_FALSE(unknown_space.totalBytes.has_value());
}

// Permissions do not bind root, and CI runs as root: there the checks run in a child that has
// dropped to an unprivileged user (nobody), which may enter both folders but write only in one.
TEST_F(Folders, UnwritableFolder) {
  fs::create_directories(root / "open");
  fs::permissions(root, fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
  fs::permissions(root / "open", fs::perms::all);
  fs::permissions(root / "existing", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const auto judged = [&] {
    return (check_folder(platform, root / "existing" / "x").writable ? 1 : 0) |
           (check_folder(platform, root / "open" / "x").writable ? 2 : 0);
  };
  int result = 0;
  if (::geteuid() != 0) {
    result = judged();
  } else {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
      ::_exit(judged());
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    result = WEXITSTATUS(status);
    ASSERT_NE(result, 100) << "could not drop to an unprivileged user";
  }
  fs::permissions(root / "existing", fs::perms::owner_all);
  EXPECT_EQ(result & 1, 0) << "a folder the user cannot write to counts as writable";
  EXPECT_EQ(result & 2, 2) << "a folder everybody may write to counts as unwritable";
}

TEST(ChosenFolder, ProductFolderRule) {
  EXPECT_EQ(chosen_install_folder("/games"), fs::path("/games/Korvalix"));
  EXPECT_EQ(chosen_install_folder("/games/KORVALIX"), fs::path("/games/KORVALIX"));
  EXPECT_EQ(chosen_install_folder("/games/korvalix"), fs::path("/games/korvalix"));
  EXPECT_EQ(chosen_install_folder("/games/Korvalix2"), fs::path("/games/Korvalix2/Korvalix"));
  EXPECT_EQ(chosen_install_folder("/"), fs::path("/Korvalix"));
  // A trailing separator does not hide the last name.
  EXPECT_EQ(chosen_install_folder("/data/Korvalix/"), fs::path("/data/Korvalix/"));
  EXPECT_EQ(chosen_install_folder("/data/korvalix//"), fs::path("/data/korvalix//"));
  EXPECT_EQ(chosen_install_folder("/data/Games/"), fs::path("/data/Games/Korvalix"));
  // Only ASCII letters fold: a dotless capital I is another name.
  EXPECT_EQ(chosen_install_folder("/games/KORVALİX"), fs::path("/games/KORVALİX/Korvalix"));
}

TEST(ChooseFolderCommand, DialogAnswersAreChecked) {
  Engine e;
  const fs::path tmp = fs::temp_directory_path() / ("korvalix-choose-" + std::to_string(::getpid()));
  fs::create_directories(tmp);
  e.platform->on_free_space = [](const fs::path&) { return std::optional<DiskSpace>(DiskSpace{5, 9}); };
  e.shell->folder_answer = [tmp] { return std::optional<fs::path>(tmp); };
  auto a = e.command("setup_choose_folder", {{"current", (tmp / "no" / "such" / "Korvalix").string()}});
  ASSERT_TRUE(testing::wait_for_answer(*a));
  EXPECT_EQ(json::parse(*a->resolved),
            (json{{"path", (tmp / "Korvalix").string()}, {"writable", true}, {"freeBytes", 5}, {"totalBytes", 9}}));
  auto dialogs = e.shell->dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].first, "Kurulum klasörünü seç");
  EXPECT_EQ(dialogs[0].second, tmp);  // the nearest existing folder of what the page shows

  e.shell->folder_answer = [] { return std::optional<fs::path>{}; };
  for (const json& args : {json::object(), json{{"current", nullptr}}, json{{"current", "Q:\\yok"}}}) {
    auto cancelled = e.command("setup_choose_folder", args);
    ASSERT_TRUE(testing::wait_for_answer(*cancelled));
    EXPECT_EQ(cancelled->resolved, "null");
  }
  dialogs = e.shell->dialogs();
  ASSERT_EQ(dialogs.size(), 4u);
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(dialogs[i].second, std::nullopt);  // the dialog picks its own
  fs::remove_all(tmp);
}

TEST(CheckFolderCommand, AnswersTheFolderCheck) {
  Engine e;
  auto a = e.command("setup_check_folder", {{"path", ""}});
  ASSERT_TRUE(testing::wait_for_answer(*a));
  EXPECT_EQ(a->resolved, R"({"path":"","writable":false,"freeBytes":null,"totalBytes":null})");
}

}  // namespace
}  // namespace korvalix
