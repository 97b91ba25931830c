// The registry and known-folder primitives on the real Win32 calls.
#include "platform/os/os.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "support/win_test.h"

namespace korvalix {
namespace {

using wintest::set_raw_value;

const std::wstring kKey = L"Software\\KorvalixTest\\Values";
const std::string kKeyText = "Software\\KorvalixTest\\Values";

class Registry : public ::testing::Test {
 protected:
  void SetUp() override { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\KorvalixTest"); }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\KorvalixTest"); }
};

TEST_F(Registry, ReadsOnlyStringValues) {
  const wchar_t text[] = L"Korvalix ğüşıöç";
  set_raw_value(kKey, L"sz", REG_SZ, text, sizeof(text));
  set_raw_value(kKey, L"empty", REG_SZ, L"", sizeof(wchar_t));
  const wchar_t unterminated[] = {L'a', L'b', L'c'};
  set_raw_value(kKey, L"unterminated", REG_SZ, unterminated, sizeof(unterminated));
  const wchar_t inner_nul[] = L"ab\0cd";
  set_raw_value(kKey, L"inner_nul", REG_SZ, inner_nul, sizeof(inner_nul));
  const DWORD number = 7;
  set_raw_value(kKey, L"dword", REG_DWORD, &number, sizeof(number));
  const wchar_t multi[] = L"one\0two\0";
  set_raw_value(kKey, L"multi", REG_MULTI_SZ, multi, sizeof(multi));
  set_raw_value(kKey, nullptr, REG_SZ, L"default", sizeof(L"default"));

  struct Case {
    std::optional<std::string> name;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"sz", "Korvalix ğüşıöç"},
      {"empty", ""},
      {"unterminated", "abc"},
      {"inner_nul", "ab"},
      {"dword", std::nullopt},
      {"multi", std::nullopt},
      {"missing", std::nullopt},
      {std::nullopt, "default"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.value_or("(default)"));
    EXPECT_EQ(os::reg_get_sz(kKeyText, c.name), c.expected);
  }
  EXPECT_EQ(os::reg_get_sz("Software\\KorvalixTest\\Missing", std::string("sz")), std::nullopt);
}

TEST_F(Registry, UnpairedSurrogateReadsAsReplacementCharacter) {
  const wchar_t broken[] = {L'a', static_cast<wchar_t>(0xD800), L'b', L'\0'};
  set_raw_value(kKey, L"broken", REG_SZ, broken, sizeof(broken));
  EXPECT_EQ(os::reg_get_sz(kKeyText, std::string("broken")), "a\xEF\xBF\xBD" "b");
}

TEST_F(Registry, WriteCreatesMissingKeysAndStoresTerminatedText) {
  const std::string deep = "Software\\KorvalixTest\\A\\B\\C";
  ASSERT_TRUE(os::reg_set_sz(deep, std::string("Name"), "\"C:\\Program Files\\K\" --autostart").has_value());
  EXPECT_EQ(wintest::raw_sz(L"Software\\KorvalixTest\\A\\B\\C", L"Name"), L"\"C:\\Program Files\\K\" --autostart");
  // The stored size counts the terminating NUL.
  DWORD type = 0, size = 0;
  RegGetValueW(HKEY_CURRENT_USER, L"Software\\KorvalixTest\\A\\B\\C", L"Name", RRF_RT_ANY | RRF_NOEXPAND, &type,
               nullptr, &size);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(size, (std::wstring(L"\"C:\\Program Files\\K\" --autostart").size() + 1) * sizeof(wchar_t));

  ASSERT_TRUE(os::reg_set_sz(deep, std::nullopt, "default text").has_value());
  EXPECT_EQ(os::reg_get_sz(deep, std::nullopt), "default text");
}

TEST_F(Registry, RefusedWriteGivesTheStatus) {
  // A volatile key refuses ordinary subkeys: RegSetKeyValueW must report that status, not succeed.
  HKEY volatile_key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\KorvalixTest\\Volatile", 0, nullptr,
                            REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &volatile_key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(volatile_key);
  auto result = os::reg_set_sz("Software\\KorvalixTest\\Volatile\\Child", std::string("x"), "y");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), static_cast<os::Status>(ERROR_CHILD_MUST_BE_VOLATILE));
}

TEST_F(Registry, BinaryValueAndOpenForWrite) {
  EXPECT_FALSE(os::reg_key_opens_for_write(kKeyText));
  EXPECT_FALSE(wintest::key_exists(kKey)) << "the check must not create the key";
  const std::uint8_t bytes[12] = {2};
  ASSERT_TRUE(os::reg_set_binary(kKeyText, std::string("Korvalix"), bytes).has_value());
  EXPECT_TRUE(os::reg_key_opens_for_write(kKeyText));
  std::uint8_t back[16] = {};
  DWORD type = 0, size = sizeof(back);
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, kKey.c_str(), L"Korvalix", RRF_RT_REG_BINARY, &type, back, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(back[0], 2);
  EXPECT_EQ(back[11], 0);
}

TEST_F(Registry, DeleteTreeRemovesKeyWithSubkeysAndIgnoresMissing) {
  set_raw_value(L"Software\\KorvalixTest\\Tree\\Sub\\Deeper", L"v", REG_SZ, L"x", sizeof(L"x"));
  set_raw_value(L"Software\\KorvalixTest\\Tree", nullptr, REG_SZ, L"x", sizeof(L"x"));
  set_raw_value(L"Software\\KorvalixTest\\Sibling", L"v", REG_SZ, L"x", sizeof(L"x"));
  os::reg_delete_tree("Software\\KorvalixTest\\Tree");
  EXPECT_FALSE(wintest::key_exists(L"Software\\KorvalixTest\\Tree"));
  EXPECT_TRUE(wintest::key_exists(L"Software\\KorvalixTest\\Sibling"));
  os::reg_delete_tree("Software\\KorvalixTest\\Tree");  // missing: nothing happens
}

TEST(KnownFolders, AllFourExistAndMatchTheProfile) {
  for (auto folder : {KnownFolder::Desktop, KnownFolder::Programs, KnownFolder::RoamingAppData,
                      KnownFolder::LocalAppData}) {
    SCOPED_TRACE(static_cast<int>(folder));
    auto p = os::known_folder_path(folder);
    ASSERT_TRUE(p.has_value());
    EXPECT_TRUE(std::filesystem::is_directory(*p));
  }
  wchar_t env[MAX_PATH];
  ASSERT_GT(GetEnvironmentVariableW(L"LOCALAPPDATA", env, MAX_PATH), 0u);
  EXPECT_EQ(os::known_folder_path(KnownFolder::LocalAppData), std::filesystem::path(env));
  ASSERT_GT(GetEnvironmentVariableW(L"APPDATA", env, MAX_PATH), 0u);
  EXPECT_EQ(os::known_folder_path(KnownFolder::RoamingAppData), std::filesystem::path(env));
}

TEST(KnownFolders, MissingDesktopGivesNoneAndIsNotCreated) {
  auto desktop = os::known_folder_path(KnownFolder::Desktop);
  ASSERT_TRUE(desktop.has_value());
  const auto aside = desktop->parent_path() / L"Desktop.korvalix-aside";
  ASSERT_TRUE(MoveFileW(desktop->c_str(), aside.c_str())) << GetLastError();
  const auto missing = os::known_folder_path(KnownFolder::Desktop);
  const bool recreated = GetFileAttributesW(desktop->c_str()) != INVALID_FILE_ATTRIBUTES;
  MoveFileW(aside.c_str(), desktop->c_str());
  EXPECT_EQ(missing, std::nullopt);
  EXPECT_FALSE(recreated);
}

}  // namespace
}  // namespace korvalix
