// Tree removal on the real file system: read-only entries and a tree deeper than MAX_PATH go with
// everything in them. The folder check's walk down a path.
// asio (through folders.h) must come before windows.h.
#include "folders.h"
#include "platform/os/os.h"
#include "platform/platform_impl.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "support/win_test.h"

namespace korvalix {
namespace {

namespace fs = std::filesystem;

std::wstring extended(const fs::path& p) { return L"\\\\?\\" + p.native(); }

bool present(const fs::path& p) { return GetFileAttributesW(extended(p).c_str()) != INVALID_FILE_ATTRIBUTES; }

void make_file(const fs::path& p, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
  HANDLE h = CreateFileW(extended(p).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD written = 0;
  WriteFile(h, "data", 4, &written, nullptr);
  CloseHandle(h);
}

TEST(RemoveTree, ReadOnlyFilesAndFoldersGo) {
  wintest::TempDir dir;
  const fs::path data = dir / L"app.korvalix.desktop";
  ASSERT_TRUE(CreateDirectoryW(data.c_str(), nullptr));
  make_file(data / L"settings.json", FILE_ATTRIBUTE_READONLY);
  const fs::path cache = data / L"Cache";
  ASSERT_TRUE(CreateDirectoryW(cache.c_str(), nullptr));
  make_file(cache / L"entry", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  ASSERT_TRUE(SetFileAttributesW(cache.c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(SetFileAttributesW(data.c_str(), FILE_ATTRIBUTE_READONLY));

  os::remove_tree(data);
  EXPECT_FALSE(present(data / L"settings.json"));
  EXPECT_FALSE(present(cache));
  EXPECT_FALSE(present(data));
}

TEST(RemoveTree, ReadOnlyLoneFileGoes) {
  wintest::TempDir dir;
  make_file(dir / L"lone", FILE_ATTRIBUTE_READONLY);
  os::remove_tree(dir / L"lone");
  EXPECT_FALSE(present(dir / L"lone"));
}

TEST(RemoveTree, TreeDeeperThanMaxPathGoes) {
  wintest::TempDir dir;
  const fs::path data = dir / L"app.korvalix.desktop";
  fs::path deep = data;
  ASSERT_TRUE(CreateDirectoryW(extended(deep).c_str(), nullptr));
  while (deep.native().size() <= MAX_PATH + 40) {
    deep /= L"a folder name of forty letters 0123456789";
    ASSERT_TRUE(CreateDirectoryW(extended(deep).c_str(), nullptr)) << GetLastError();
  }
  make_file(deep / L"state.bin");
  make_file(deep / L"locked.bin", FILE_ATTRIBUTE_READONLY);
  ASSERT_GT((deep / L"state.bin").native().size(), static_cast<std::size_t>(MAX_PATH));

  // Given in the ordinary form and with forward slashes, as a joined path may come.
  os::remove_tree(fs::path(data.generic_wstring()));
  EXPECT_FALSE(present(deep / L"state.bin"));
  EXPECT_FALSE(present(data));
  EXPECT_TRUE(present(dir.path()));
}

// The folder check walks down the path as Windows reads it: ".." takes the name before it away,
// "/" separates, and the probe it makes in the folder it reaches is gone afterwards.
TEST(FolderCheck, WalksDownAsWindowsReadsThePath) {
  wintest::TempDir dir;
  ASSERT_TRUE(CreateDirectoryW((dir / L"Oyunlar").c_str(), nullptr));
  const auto nearest = nearest_existing_ancestor(dir / L"yok" / L".." / L"Oyunlar" / L"Korvalix" / L"x");
  ASSERT_TRUE(nearest);
  EXPECT_EQ(nearest->native(), (dir / L"Oyunlar").native());
  const auto slashed = nearest_existing_ancestor(fs::path(dir.path().generic_wstring() + L"/Oyunlar//./yeni"));
  ASSERT_TRUE(slashed);
  EXPECT_TRUE(fs::equivalent(*slashed, dir / L"Oyunlar"));
  EXPECT_EQ(nearest_existing_ancestor(L"Q:\\yok\\klasör"), std::nullopt);

  const auto platform = make_platform();
  const FolderCheck check = check_folder(*platform, dir / L"Oyunlar" / L"Korvalix");
  EXPECT_TRUE(check.writable);
  EXPECT_TRUE(check.freeBytes.has_value());
  for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
    EXPECT_FALSE(entry.path().filename().wstring().starts_with(L".korvalix-setup-")) << entry.path();
}

}  // namespace
}  // namespace korvalix
