// What Windows shows of KorvalixSetup.exe without running it: the version resource (Explorer's
// Details tab, the Task Manager) and the icon group (Explorer, the taskbar), read back from the
// built file with the system's own calls.
#include "platform/os/os.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/os/win32/wide.h"
#include "support/win_test.h"

namespace korvalix {
namespace {

namespace fs = std::filesystem;

fs::path setup_exe() { return wintest::fixture(L"KorvalixSetup.exe"); }

TEST(PackageInfo, TheProgramFileCarriesItsNameVersionAuthorsAndDescription) {
  const std::wstring exe = setup_exe().wstring();
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &handle);
  ASSERT_GT(size, 0u) << "no version resource";
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_size = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size));
  ASSERT_GE(fixed_size, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(0, 1));  // 1.0
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);              // .0.0
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(0, 1));
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  struct Translation {
    WORD language;
    WORD code_page;
  }* translation = nullptr;
  UINT translation_size = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                             &translation_size));
  ASSERT_GE(translation_size, sizeof(Translation));
  EXPECT_EQ(translation->language, 0x041F);  // Turkish
  EXPECT_EQ(translation->code_page, 1200);   // UTF-16

  const std::pair<const wchar_t*, const wchar_t*> strings[] = {
      {L"ProductName", L"Korvalix Kurulum"}, {L"ProductVersion", L"1.0.0"},  {L"FileVersion", L"1.0.0"},
      {L"CompanyName", L"Korvalix"},         {L"FileDescription", L"Korvalix Kurulum"},
      {L"InternalName", L"korvalix-setup"},  {L"OriginalFilename", L"KorvalixSetup.exe"},
  };
  for (const auto& [name, expected] : strings) {
    const std::wstring query = std::wstring(L"\\StringFileInfo\\041F04B0\\") + name;
    wchar_t* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length))
        << os::win32::narrow(name);
    EXPECT_EQ(std::wstring(value), expected) << os::win32::narrow(name);
  }
}

#pragma pack(push, 2)
struct GroupIconEntry {
  BYTE width;
  BYTE height;
  BYTE colors;
  BYTE reserved;
  WORD planes;
  WORD bit_count;
  DWORD bytes;
  WORD id;
};
struct GroupIconHeader {
  WORD reserved;
  WORD type;
  WORD count;
};
#pragma pack(pop)

struct Resource {
  const BYTE* data = nullptr;
  DWORD size = 0;
};

Resource find_resource(HMODULE module, LPCWSTR name, LPCWSTR type) {
  HRSRC found = FindResourceW(module, name, type);
  if (!found) return {};
  HGLOBAL loaded = LoadResource(module, found);
  return {static_cast<const BYTE*>(LockResource(loaded)), SizeofResource(module, found)};
}

// The icon group the task dialogs load by number: every size from 16 to 256 pixels, each a
// drawable 32-bit image, the 32-pixel one the very image of the window's own icon (icons/icon.ico).
TEST(PackageInfo, TheIconGroupHasTheSizesExplorerAndTheTaskbarUseFromTheSameArtwork) {
  HMODULE exe = LoadLibraryExW(setup_exe().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_TRUE(exe);
  const Resource group = find_resource(exe, MAKEINTRESOURCEW(32512), RT_GROUP_ICON);
  ASSERT_TRUE(group.data);
  ASSERT_GE(group.size, sizeof(GroupIconHeader));
  const auto* header = reinterpret_cast<const GroupIconHeader*>(group.data);
  ASSERT_EQ(header->type, 1);
  ASSERT_EQ(group.size, sizeof(GroupIconHeader) + header->count * sizeof(GroupIconEntry));
  const auto* entries = reinterpret_cast<const GroupIconEntry*>(group.data + sizeof(GroupIconHeader));

  const std::optional<std::string> window_icon = wintest::read_file(fs::path(KORVALIX_SOURCE_DIR) / "icons" / "icon.ico");
  ASSERT_TRUE(window_icon && window_icon->size() > 22);
  const std::string window_image = window_icon->substr(22);  // its one image, after the directory

  std::set<int> sizes;
  for (WORD i = 0; i < header->count; ++i) {
    const GroupIconEntry& e = entries[i];
    const int edge = e.width == 0 ? 256 : e.width;
    sizes.insert(edge);
    EXPECT_EQ(e.width, e.height);
    EXPECT_EQ(e.bit_count, 32);
    const Resource image = find_resource(exe, MAKEINTRESOURCEW(e.id), RT_ICON);
    ASSERT_TRUE(image.data) << edge;
    ASSERT_EQ(image.size, e.bytes) << edge;
    HICON icon = CreateIconFromResourceEx(const_cast<BYTE*>(image.data), image.size, TRUE, 0x00030000, edge, edge,
                                          LR_DEFAULTCOLOR);
    EXPECT_TRUE(icon) << "the " << edge << " px image does not draw";
    if (icon) DestroyIcon(icon);
    if (edge == 32) {
      EXPECT_TRUE(image.size == window_image.size() && std::memcmp(image.data, window_image.data(), image.size) == 0)
          << "the 32 px image is not the window's icon";
    }
  }
  EXPECT_EQ(sizes, (std::set<int>{16, 20, 24, 32, 40, 48, 64, 96, 128, 256}));
  FreeLibrary(exe);
}

}  // namespace
}  // namespace korvalix
