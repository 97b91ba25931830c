/*
 * Table-driven tests fix how the installer works out its install source from its own program file
 * name, and the helpers that decision and the folder setup rely on. The parameterised test runs
 * detect_install_source over SourceCase rows. After trimming Unicode white space and full Unicode
 * lower-casing, a name ending in "_website.exe" or "_discord.exe" gives that source, and anything
 * else falls back to Direct. A browser-style copy marker of ASCII digits in parentheses may sit
 * right before ".exe". The remaining tests pin the download name per source, taking the last path
 * component, the folder fallbacks, the lower-casing and the white-space set.
 */
#include "decide.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/unicode_text.h"

namespace korvalix {
namespace {

// file_name is nullopt when the program's own name is unknown, and that row expects Direct like an
// empty name.
struct SourceCase {
  std::optional<std::string> file_name;
  InstallSource expected;
};

class DetectInstallSourceTest : public testing::TestWithParam<SourceCase> {};

TEST_P(DetectInstallSourceTest, Decides) {
  const SourceCase& c = GetParam();
  EXPECT_EQ(detect_install_source(c.file_name), c.expected) << c.file_name.value_or("<none>");
}

// The marker may follow a space, a no-break space or nothing, but it must hold one or more ASCII
// digits and be directly followed by ".exe". An empty, mixed, doubled or space-trailed marker, a
// missing extension or a second extension all give Direct.
INSTANTIATE_TEST_SUITE_P(
    Table, DetectInstallSourceTest,
    testing::Values(
        SourceCase{"Setup_website.exe", InstallSource::Website},
        SourceCase{"Setup_Discord.EXE", InstallSource::Discord},
        SourceCase{"Setup_website (2).exe", InstallSource::Website},
        SourceCase{"Setup_website(12).exe", InstallSource::Website},
        SourceCase{"Setup_discord\u00A0(3).exe", InstallSource::Discord},
        SourceCase{"Setup_website ().exe", InstallSource::Direct},
        SourceCase{"Setup_website (2a).exe", InstallSource::Direct},
        SourceCase{"Setup_website (2) .exe", InstallSource::Direct},
        SourceCase{"Setup_website (1) (2).exe", InstallSource::Direct},
        SourceCase{"Setup_website (٣).exe", InstallSource::Direct},  // only ASCII digits
        SourceCase{"Setup_website 2).exe", InstallSource::Direct},
        SourceCase{"_discord.exe", InstallSource::Discord},
        SourceCase{"Setup_website", InstallSource::Direct},
        SourceCase{"Setup.exe", InstallSource::Direct},
        SourceCase{".exe", InstallSource::Direct},
        SourceCase{"exe", InstallSource::Direct},
        SourceCase{"", InstallSource::Direct},
        SourceCase{std::nullopt, InstallSource::Direct},
        SourceCase{"  Setup_website.exe \t", InstallSource::Website},
        SourceCase{"\u3000Setup_discord.exe\u2029", InstallSource::Discord},
        SourceCase{"Setup_website.exe.txt", InstallSource::Direct},
        // Full lower-casing: capital dotted I becomes two code points, the suffix
        // still matches; the Turkish dotless ı is another letter.
        SourceCase{"SETUP_WEBSİTE.EXE", InstallSource::Direct},
        SourceCase{"İ_WEBSITE.EXE", InstallSource::Website},
        SourceCase{"Setup_websıte.exe", InstallSource::Direct},
        SourceCase{"ΣΕΤΥΠ_DISCORD.EXE", InstallSource::Discord}));

// Each name ends in the marker detect_install_source reads, so by the table's rules each download
// name maps back to its own source.
TEST(InstallerFileName, OnePerSource) {
  EXPECT_EQ(installer_file_name(InstallSource::Website), "Korvalix-Setup_website.exe");
  EXPECT_EQ(installer_file_name(InstallSource::Discord), "Korvalix-Setup_discord.exe");
  EXPECT_EQ(installer_file_name(InstallSource::Direct), "Korvalix-Setup.exe");
}

// An invalid UTF-8 byte in the name comes out as U+FFFD. A path ending in a separator has no file
// name and gives nullopt, like a missing path.
TEST(ProgramFileName, TakesTheLastComponent) {
  EXPECT_EQ(program_file_name(std::filesystem::path("/opt/k/Setup_website (2).exe")),
            "Setup_website (2).exe");
  EXPECT_EQ(program_file_name(std::nullopt), std::nullopt);
  EXPECT_EQ(program_file_name(std::filesystem::path("/opt/k/")), std::nullopt);
  EXPECT_EQ(program_file_name(std::filesystem::path("/opt/k/\xff.exe")), "\uFFFD.exe");
}

// The download folder is the given temporary folder joined with "Korvalix-Setup".
TEST(Folders, DownloadFolderIsInTheTemporaryFolder) {
  EXPECT_EQ(download_dir_for("/tmp"), std::filesystem::path("/tmp/Korvalix-Setup"));
}

// The known folder wins, then the environment folder, then the temporary folder, and each is
// joined with "Korvalix".
TEST(Folders, DefaultInstallFolderFallsBackInOrder) {
  const std::filesystem::path temp = "/tmp/t";
  const std::filesystem::path known = "/home/a/.local/share";
  const std::filesystem::path env = "/home/a/env";
  EXPECT_EQ(default_install_dir_for(known, env, temp), known / "Korvalix");
  EXPECT_EQ(default_install_dir_for(std::nullopt, env, temp), env / "Korvalix");
  EXPECT_EQ(default_install_dir_for(std::nullopt, std::nullopt, temp), temp / "Korvalix");
  // An empty variable would give a folder relative to the working folder.
  EXPECT_EQ(default_install_dir_for(std::nullopt, std::filesystem::path(), temp),
            temp / "Korvalix");
}

TEST(UnicodeLower, DefaultFullMapping) {
  EXPECT_EQ(unicode_lower("ABC xyz 123"), "abc xyz 123");
  EXPECT_EQ(unicode_lower("İSTANBUL"), "i\u0307stanbul");
  EXPECT_EQ(unicode_lower("IĞDIR ŞÇÖÜ"), "iğdir şçöü");
  EXPECT_EQ(unicode_lower("ı"), "ı");
  EXPECT_EQ(unicode_lower("ΟΔΟΣ ΣΑ Σ"), "οδος σα σ");
  EXPECT_EQ(unicode_lower("ΑΣ."), "ας.");
  EXPECT_EQ(unicode_lower("ĀāĂ"), "āāă");           // alternating pairs
  EXPECT_EQ(unicode_lower("\U00010400"), "\U00010428");  // outside the BMP
  EXPECT_EQ(unicode_lower("a\xffZ"), "a\uFFFDz");
}

// The first list is the set the function accepts. The second list holds close neighbours and
// zero-width characters that must be rejected.
TEST(UnicodeWhiteSpace, ExactlyTheListedCharacters) {
  for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A,
                     0x2028, 0x2029, 0x202F, 0x205F, 0x3000})
    EXPECT_TRUE(is_unicode_white_space(c)) << std::hex << static_cast<unsigned>(c);
  for (char32_t c : {0x08, 0x0E, 0x1F, 0x21, 0x84, 0x86, 0x180E, 0x200B, 0x2060, 0xFEFF})
    EXPECT_FALSE(is_unicode_white_space(c)) << std::hex << static_cast<unsigned>(c);
  EXPECT_EQ(trim_unicode_white_space("\u2000 a b\u3000\t"), "a b");
  // Trimming works on decoded code points, so a lone 0xA0 byte is invalid UTF-8 rather than a
  // no-break space and is kept.
  EXPECT_EQ(trim_unicode_white_space("\xa0x\xa0"), "\xa0x\xa0");  // stray bytes are not spaces
}

}  // namespace
}  // namespace korvalix
