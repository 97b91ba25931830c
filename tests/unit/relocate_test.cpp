// The relocation rule as the program applies it to its own path, on the system it runs on (this
// suite runs in the Linux unit suite and in the Windows suite under Wine).
#include "platform/relocate.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace korvalix {
namespace {

namespace fs = std::filesystem;

struct NativeCase {
  fs::path program;
  fs::path location;
  bool inside;
};

TEST(Relocation, TheProgramsPathAgainstTheInstallFolder) {
#ifdef _WIN32
  const NativeCase cases[] = {
      {L"C:\\Users\\a\\AppData\\Local\\Korvalix\\KorvalixSetup.exe", L"C:\\Users\\a\\AppData\\Local\\Korvalix", true},
      {L"C:\\USERS\\A\\Korvalix\\KorvalixSetup.exe", L"c:\\users\\a\\korvalix\\", true},
      {L"C:\\Users\\a\\Korvalix\\KorvalixSetup.exe", L"C:/Users/a/Korvalix", true},
      {L"C:\\Users\\a\\Korvalix-old\\KorvalixSetup.exe", L"C:\\Users\\a\\Korvalix", false},
      {L"C:\\Users\\a\\AppData\\Local\\Temp\\Korvalix-Setup\\KorvalixSetup.exe", L"C:\\Users\\a\\Korvalix", false},
      {L"\\\\?\\C:\\Users\\a\\Korvalix\\KorvalixSetup.exe", L"C:\\Users\\a\\Korvalix", false},
      // UTF-16 names as the system gives them: a Turkish capital İ, and an unpaired surrogate
      // that becomes U+FFFD on both sides.
      {L"C:\\Users\\\u0130lker\\Korvalix\\KorvalixSetup.exe", L"C:\\Users\\i\u0307lker\\Korvalix", true},
      {std::wstring(L"C:\\K\xD800\\Korvalix\\KorvalixSetup.exe"), std::wstring(L"C:\\K\xDBFF\\Korvalix"), true},
  };
#else
  const NativeCase cases[] = {
      {"/home/a/.local/share/Korvalix/KorvalixSetup.exe", "/home/a/.local/share/Korvalix", true},
      {"/home/a/Korvalix/KorvalixSetup.exe", "/home//a/./KORVALIX/", true},
      {"/home/a/Korvalix-old/KorvalixSetup.exe", "/home/a/Korvalix", false},
      {"/tmp/Korvalix-Setup/KorvalixSetup.exe", "/home/a/Korvalix", false},
      {"/home/a\\Korvalix/KorvalixSetup.exe", "/home/a", false},  // a backslash is a name character here
  };
#endif
  for (const auto& c : cases)
    EXPECT_EQ(program_inside_install_folder(c.program, c.location), c.inside) << c.program << " in " << c.location;
}

TEST(Relocation, TheCopyGoesToTheDownloadFolder) {
  const fs::path temp = fs::temp_directory_path();
  EXPECT_EQ(relocated_copy_path(temp), temp / "Korvalix-Setup" / "KorvalixSetup.exe");
}

}  // namespace
}  // namespace korvalix
