// The POSIX file primitives under the stand-ins: the private folder in a shared temporary folder
// and the tree removal that never follows a link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <functional>

#include "platform/os/os.h"
#include "temp_dir.h"

namespace korvalix {
namespace {
namespace fs = std::filesystem;

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode : 0;
}

TEST(PrivateFolder, MadeForThisUserAloneAndUsedAgain) {
  test::TempDir dir;
  const fs::path folder = dir / "tmp" / "Korvalix-Setup";
  ASSERT_TRUE(os::create_private_folder(folder));
  EXPECT_TRUE(S_ISDIR(mode_of(folder)));
  EXPECT_EQ(mode_of(folder) & 07777, 0700u);
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_TRUE(os::create_private_folder(folder));  // this user's own, found again
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  EXPECT_TRUE(os::create_private_folder(folder)) << "readable by others, writable by this user alone";
}

// What another local user may have left at the folder's name in a shared temporary folder.
TEST(PrivateFolder, FoldersOthersCanChangeAreRefusedAndLeftAsTheyAre) {
  test::TempDir dir;
  fs::create_directory(dir / "own");
  fs::permissions(dir / "own", fs::perms::owner_all);
  struct Plant {
    const char* name;
    std::function<bool(const fs::path&)> make;  // false: cannot be made by this user
  };
  const Plant plants[] = {
      {"writable by everyone",
       [](const fs::path& at) {
         fs::create_directory(at);
         fs::permissions(at, fs::perms::all);
         return true;
       }},
      {"writable by the group",
       [](const fs::path& at) {
         fs::create_directory(at);
         fs::permissions(at, fs::perms::owner_all | fs::perms::group_all);
         return true;
       }},
      {"a link to a folder of this user",
       [&](const fs::path& at) {
         fs::create_directory_symlink(dir / "own", at);
         return true;
       }},
      {"another user's, closed to others",
       [](const fs::path& at) {
         fs::create_directory(at);
         fs::permissions(at, fs::perms::owner_all);
         return ::geteuid() == 0 && ::chown(at.c_str(), 65534, 65534) == 0;
       }},
      {"a file",
       [](const fs::path& at) {
         std::ofstream(at) << "x";
         return true;
       }},
  };
  int index = 0;
  for (const auto& plant : plants) {
    SCOPED_TRACE(plant.name);
    const fs::path at = dir / ("Korvalix-Setup-" + std::to_string(index++));
    if (!plant.make(at)) {
      std::cout << "case not run (needs root to make another user's folder): " << plant.name << "\n";
      continue;
    }
    const mode_t before = mode_of(at);
    EXPECT_FALSE(os::create_private_folder(at));
    EXPECT_EQ(mode_of(at), before);
  }
  EXPECT_EQ(mode_of(dir / "own") & 07777, 0700u);
}

// Deeper than the longest path one call takes, and with links inside that point out of the tree.
TEST(RemoveTree, DeepTreesGoLinkTargetsStay) {
  test::TempDir dir;
  fs::create_directories(dir / "outside");
  std::ofstream(dir / "outside" / "precious.txt") << "keep me";
  const fs::path top = dir / "tree";
  fs::create_directories(top / "x" / "y");
  fs::create_directory_symlink(dir / "outside", top / "x" / "folder-link");
  fs::create_symlink(dir / "outside" / "precious.txt", top / "x" / "y" / "file-link");
  std::ofstream(top / "x" / "y" / "file") << "f";
  // 50 nested folders of 100-letter names: over 5000 bytes of path below the top.
  const auto deepest = test::make_nested_folders(top, std::string(100, 'd'), 50);
  ASSERT_TRUE(deepest);

  os::remove_tree(top);
  EXPECT_FALSE(fs::exists(fs::symlink_status(top)));
  EXPECT_EQ(test::slurp(dir / "outside" / "precious.txt"), "keep me");

  fs::create_directory_symlink(dir / "outside", dir / "top-link");
  os::remove_tree(dir / "top-link");  // the link goes, not what it names
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "top-link")));
  EXPECT_EQ(test::slurp(dir / "outside" / "precious.txt"), "keep me");
}

}  // namespace
}  // namespace korvalix
