/*
 * Tests for the helpers that take the drive or share part of a folder path for display.
 * windows_drive_text reads Windows path text as written: a drive letter, a UNC server and share,
 * or a verbatim or device prefix gives that prefix, and any other text comes back whole.
 * parse_windows_prefix exposes the prefix kind and its parts, and drive_text applies the rule of
 * the system the tests run on.
 */
#include "drive.h"

#include <gtest/gtest.h>

namespace korvalix {
namespace {

// drive is the exact text expected, separators and letter case kept as in folder.
struct DriveCase {
  const char* folder;
  const char* drive;
};

class WindowsDriveTextTest : public testing::TestWithParam<DriveCase> {};

TEST_P(WindowsDriveTextTest, TakesThePrefixAsWritten) {
  EXPECT_EQ(windows_drive_text(GetParam().folder), GetParam().drive) << GetParam().folder;
}

// Only an ASCII letter before the colon makes a drive, so "1:" and "Ç:" come back whole. A UNC
// prefix needs a non-empty share, so a lone server, with or without a trailing separator, is also
// returned whole.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowsDriveTextTest,
    testing::Values(
        DriveCase{"D:\\Games\\Korvalix", "D:"},
        DriveCase{"c:/Users/a/AppData/Local/Korvalix", "c:"},
        DriveCase{"C:", "C:"},
        DriveCase{"C:relative\\dir", "C:"},
        DriveCase{"\\\\fileserver\\Apps\\Korvalix", "\\\\fileserver\\Apps"},
        DriveCase{"//fileserver/Apps/Korvalix", "//fileserver/Apps"},
        DriveCase{"\\\\fileserver\\Apps", "\\\\fileserver\\Apps"},
        DriveCase{"\\\\?\\C:\\Korvalix", "\\\\?\\C:"},
        DriveCase{"\\\\?\\UNC\\srv\\share\\Korvalix", "\\\\?\\UNC\\srv\\share"},
        DriveCase{"\\\\?\\Volume{1b3b1146-4076-11e1-84aa-806e6f6e6963}\\Korvalix",
                  "\\\\?\\Volume{1b3b1146-4076-11e1-84aa-806e6f6e6963}"},
        DriveCase{"\\\\.\\PhysicalDrive0\\x", "\\\\.\\PhysicalDrive0"},
        // No prefix: the whole folder.
        DriveCase{"\\Users\\a\\Korvalix", "\\Users\\a\\Korvalix"},
        DriveCase{"Korvalix\\sub", "Korvalix\\sub"},
        DriveCase{"\\\\fileserver", "\\\\fileserver"},
        DriveCase{"\\\\fileserver\\", "\\\\fileserver\\"},
        DriveCase{"1:\\x", "1:\\x"},
        DriveCase{"Ç:\\x", "Ç:\\x"},
        DriveCase{"", ""}));

// For UNC, first and second are the server and share. After the verbatim marker only backslashes
// separate, so "UNC/srv/share" is plain Verbatim with all of it in first. "C:" alone is
// VerbatimDisk, while "C:x" is plain Verbatim.
TEST(WindowsPrefix, KindsAndParts) {
  auto unc = parse_windows_prefix("\\\\srv\\share\\x");
  ASSERT_TRUE(unc);
  EXPECT_EQ(unc->kind, WindowsPrefixKind::Unc);
  EXPECT_EQ(unc->first, "srv");
  EXPECT_EQ(unc->second, "share");

  // A verbatim path with forward slashes is not verbatim UNC.
  auto v = parse_windows_prefix("\\\\?\\UNC/srv/share");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->kind, WindowsPrefixKind::Verbatim);
  EXPECT_EQ(v->first, "UNC/srv/share");

  auto vd = parse_windows_prefix("\\\\?\\C:");
  ASSERT_TRUE(vd);
  EXPECT_EQ(vd->kind, WindowsPrefixKind::VerbatimDisk);
  auto not_disk = parse_windows_prefix("\\\\?\\C:x");
  ASSERT_TRUE(not_disk);
  EXPECT_EQ(not_disk->kind, WindowsPrefixKind::Verbatim);
}

// if constexpr keeps only the branch for this system's separator. POSIX paths have no drive, so
// the whole path comes back, with an invalid byte as U+FFFD, while a Windows path gives its drive
// letter.
TEST(DriveText, NativePathsOfThisSystem) {
  if constexpr (std::filesystem::path::preferred_separator == '/') {
    EXPECT_EQ(drive_text("/home/a/.local/share/Korvalix"), "/home/a/.local/share/Korvalix");
    EXPECT_EQ(drive_text("/home/a/\xff"), "/home/a/\uFFFD");
  } else {
    EXPECT_EQ(drive_text(L"D:\\Games\\Korvalix"), "D:");
  }
}

}  // namespace
}  // namespace korvalix
