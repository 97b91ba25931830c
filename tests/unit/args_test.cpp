#include "args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvalix {
namespace {

struct ModeCase {
  const char* name;
  std::string command_line;
  StartMode expected;
};

std::string describe(const StartMode& mode) {
  if (std::holds_alternative<NormalStart>(mode)) return "NormalStart";
  if (auto* u = std::get_if<UninstallStart>(&mode))
    return std::string("UninstallStart{from_temp=") + (u->from_temp ? "true" : "false") + "}";
  return "UninstallPassThrough{" + std::get<UninstallPassThrough>(mode).text + "}";
}

class ParseStartModeTest : public testing::TestWithParam<ModeCase> {};

TEST_P(ParseStartModeTest, Decides) {
  const ModeCase& c = GetParam();
  StartMode got = parse_start_mode(c.command_line);
  EXPECT_EQ(got, c.expected) << "got " << describe(got) << ", want " << describe(c.expected);
}

const std::string kExe = "\"C:\\Users\\Ayşe\\AppData\\Local\\Korvalix\\KorvalixSetup.exe\"";

INSTANTIATE_TEST_SUITE_P(
    Table, ParseStartModeTest,
    testing::Values(
        ModeCase{"NoArguments", kExe, NormalStart{}},
        ModeCase{"Empty", "", NormalStart{}},
        ModeCase{"OnlyWhiteSpace", " \t ", NormalStart{}},
        ModeCase{"UninstallAlone", kExe + " --uninstall", UninstallStart{false}},
        ModeCase{"UninstallFromTemp", kExe + " --uninstall --from-temp", UninstallStart{true}},
        ModeCase{"FromTempAmongOthers", kExe + " --uninstall foo --from-temp bar",
                 UninstallStart{true}},
        ModeCase{"TrailingWhiteSpace", kExe + " --uninstall   \t", UninstallStart{false}},
        ModeCase{"TabAfterFlag", kExe + " --uninstall\t--from-temp", UninstallStart{true}},
        ModeCase{"NoBreakSpaceAfterFlag", kExe + " --uninstall\u00A0--from-temp",
                 UninstallStart{true}},
        ModeCase{"IdeographicSpaceBeforeFlag", kExe + "\u3000--uninstall", UninstallStart{false}},
        ModeCase{"LeadingWhiteSpaceBeforePath", "\u2003 " + kExe + " --uninstall",
                 UninstallStart{false}},
        // U+200B (zero width space) is not White_Space.
        ModeCase{"ZeroWidthSpaceIsNotWhiteSpace", kExe + " --uninstall\u200B--from-temp",
                 NormalStart{}},
        ModeCase{"Capitals", kExe + " --UNINSTALL", NormalStart{}},
        ModeCase{"LetterAfterFlag", kExe + " --uninstallx", NormalStart{}},
        ModeCase{"SlashSAfterFlagWithoutSpace", kExe + " --uninstall/S", NormalStart{}},
        ModeCase{"SecondArgument", kExe + " --from-temp --uninstall", NormalStart{}},
        ModeCase{"PassThroughS", kExe + " --uninstall /S", UninstallPassThrough{"/S"}},
        ModeCase{"PassThroughKeepsInnerSpaces",
                 kExe + " --uninstall    /S  _?=C:\\Program Files\\Korvalix   ",
                 UninstallPassThrough{"/S  _?=C:\\Program Files\\Korvalix"}},
        ModeCase{"PassThroughUpdate", kExe + " --uninstall /UPDATE", UninstallPassThrough{"/UPDATE"}},
        ModeCase{"PassThroughP", kExe + " --uninstall /P", UninstallPassThrough{"/P"}},
        ModeCase{"PassThroughInPlaceAlone", kExe + " --uninstall _?=D:\\K",
                 UninstallPassThrough{"_?=D:\\K"}},
        ModeCase{"LowerCaseSwitchIsNot", kExe + " --uninstall /s", UninstallStart{false}},
        ModeCase{"LowerCaseUpdateIsNot", kExe + " --uninstall /update", UninstallStart{false}},
        ModeCase{"QuotedSwitchIsNot", kExe + " --uninstall \"/S\"", UninstallStart{false}},
        ModeCase{"SwitchPrefixIsNot", kExe + " --uninstall /SILENT", UninstallStart{false}},
        ModeCase{"SwitchBeatsFromTemp", kExe + " --uninstall --from-temp /S",
                 UninstallPassThrough{"--from-temp /S"}},
        ModeCase{"NoSpaceAfterClosingQuote", kExe + "--uninstall", UninstallStart{false}},
        ModeCase{"QuoteInsidePathIsOrdinaryAfterClose", "\"C:\\a\"b\" --uninstall", NormalStart{}},
        ModeCase{"BackslashEscapesNothing", "\"C:\\dir\\\\\" --uninstall", UninstallStart{false}},
        ModeCase{"UnquotedPathWithSpace", "C:\\Program Files\\Setup.exe --uninstall", NormalStart{}},
        ModeCase{"UnquotedPath", "Setup.exe --uninstall --from-temp", UninstallStart{true}},
        ModeCase{"UnclosedQuote", "\"C:\\Setup.exe --uninstall", NormalStart{}},
        ModeCase{"PathOnlyUnquoted", "--uninstall", NormalStart{}}));

// The POSIX program's arguments become the command line Windows would give them, and the start
// mode read from it is the one the arguments mean: no program path or argument text can turn
// into other arguments.
TEST(WindowsCommandLine, QuotesAsWindowsAndKeepsEachArgumentWhole) {
  using Args = std::vector<std::string>;
  const struct {
    const char* name;
    Args argv;
    std::string line;
    StartMode mode;
  } cases[] = {
      {"quote in the program's folder", Args{"/tmp/d\" --uninstall /S x/korvalix-setup"},
       "\"/tmp/d --uninstall /S x/korvalix-setup\"", NormalStart{}},
      {"plain switches", Args{"/p", "--uninstall", "/S", "_?=/opt/k"}, "\"/p\" --uninstall /S _?=/opt/k",
       UninstallPassThrough{"/S _?=/opt/k"}},
      {"from the temporary folder", Args{"/p", "--uninstall", "--from-temp"}, "\"/p\" --uninstall --from-temp",
       UninstallStart{true}},
      {"a switch inside one argument", Args{"/p", "--uninstall", "x /S"}, "\"/p\" --uninstall \"x /S\"",
       UninstallStart{false}},
      {"no-break space inside one argument", Args{"/p", "--uninstall\u00a0/S"}, "\"/p\" \"--uninstall\u00a0/S\"",
       NormalStart{}},
      {"empty argument, quotes and backslashes", Args{"/p", "", "a\\\"b", "c\\ d\\"},
       "\"/p\" \"\" \"a\\\\\\\"b\" \"c\\ d\\\\\"", NormalStart{}},
      {"nothing at all", Args{}, "\"\"", NormalStart{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string line = windows_command_line(c.argv);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(describe(parse_start_mode(line)), describe(c.mode));
  }
}

TEST(Utf16ToUtf8Lossy, ConvertsPairsAndReplacesLoneSurrogates) {
  EXPECT_EQ(utf16_to_utf8_lossy(u"Kurulum ş"), "Kurulum ş");
  EXPECT_EQ(utf16_to_utf8_lossy(u"\U0001F600"), "\U0001F600");
  const char16_t lone_high[] = {u'a', 0xD83D, u'b', 0};
  EXPECT_EQ(utf16_to_utf8_lossy(lone_high), "a\uFFFDb");
  const char16_t lone_low[] = {0xDE00, u'x', 0};
  EXPECT_EQ(utf16_to_utf8_lossy(lone_low), "\uFFFDx");
  const char16_t high_at_end[] = {u'x', 0xD83D, 0};
  EXPECT_EQ(utf16_to_utf8_lossy(high_at_end), "x\uFFFD");
  const char16_t reversed_pair[] = {0xDE00, 0xD83D, 0};
  EXPECT_EQ(utf16_to_utf8_lossy(reversed_pair), "\uFFFD\uFFFD");
}

TEST(Utf16ToUtf8Lossy, ALoneSurrogateBeforeTheFlagStillParses) {
  const char16_t line[] = {u'"', u'C', 0xD800, u'"', u' ', u'-', u'-', u'u', u'n', u'i', u'n',
                           u's', u't', u'a', u'l', u'l', 0};
  EXPECT_EQ(parse_start_mode(utf16_to_utf8_lossy(line)), StartMode{UninstallStart{false}});
}

struct InsideCase {
  const char* program;
  const char* location;
  bool inside;
};

class InsideWindowsTest : public testing::TestWithParam<InsideCase> {};

TEST_P(InsideWindowsTest, Decides) {
  const InsideCase& c = GetParam();
  EXPECT_EQ(is_inside_folder_windows(c.program, c.location), c.inside)
      << c.program << " in " << c.location;
}

INSTANTIATE_TEST_SUITE_P(
    Table, InsideWindowsTest,
    testing::Values(
        InsideCase{"C:\\Users\\a\\AppData\\Local\\Korvalix\\KorvalixSetup.exe",
                   "C:\\Users\\a\\AppData\\Local\\Korvalix", true},
        InsideCase{"C:\\Users\\a\\Korvalix\\KorvalixSetup.exe", "c:\\users\\A\\KORVALIX", true},
        InsideCase{"C:\\Users\\a\\Korvalix\\Setup.exe", "C:\\Users\\a\\Korvalix\\", true},
        InsideCase{"C:\\Users\\a\\Korvalix\\Setup.exe", "C:/Users//a/./Korvalix", true},
        InsideCase{"C:\\Users\\a\\Korvalix2\\Setup.exe", "C:\\Users\\a\\Korvalix", false},
        InsideCase{"C:\\Users\\a\\Korvalix Beta\\Setup.exe", "C:\\Users\\a\\Korvalix", false},
        InsideCase{"C:\\Users\\a\\Setup.exe", "C:\\Users\\a\\Korvalix", false},
        InsideCase{"D:\\Korvalix\\Setup.exe", "C:\\Korvalix", false},
        InsideCase{"C:\\a\\..\\Korvalix\\Setup.exe", "C:\\Korvalix", false},
        InsideCase{"C:\\a\\..\\Korvalix\\Setup.exe", "C:\\a\\..", true},
        InsideCase{"\\\\?\\C:\\Korvalix\\Setup.exe", "C:\\Korvalix", false},
        InsideCase{"C:\\Korvalix\\Setup.exe", "\\\\?\\C:\\Korvalix", false},
        InsideCase{"\\\\?\\C:\\Korvalix\\Setup.exe", "\\\\?\\c:\\korvalix", true},
        InsideCase{"\\\\srv\\share\\Korvalix\\Setup.exe", "\\\\SRV\\Share\\Korvalix", true},
        InsideCase{"\\\\srv\\share\\Korvalix\\Setup.exe", "//srv/share/Korvalix", true},
        InsideCase{"\\\\srv\\share2\\Korvalix\\Setup.exe", "\\\\srv\\share\\Korvalix", false},
        InsideCase{"\\\\?\\UNC\\srv\\share\\K\\Setup.exe", "\\\\srv\\share\\K", false},
        InsideCase{"\\\\?\\UNC\\srv\\share\\K\\Setup.exe", "\\\\?\\unc\\SRV\\share\\k", true},
        InsideCase{"\\\\.\\C:\\K\\Setup.exe", "C:\\K", false},
        InsideCase{"C:K\\Setup.exe", "C:\\K", false},
        // Full lower-casing: Turkish dotted capital I and a non-ASCII folder name.
        InsideCase{"C:\\Users\\İlker\\Korvalix\\Setup.exe", "C:\\Users\\i\u0307lker\\Korvalix", true},
        // The default mapping is not the Turkish one: I lower-cases to i, never to ı.
        InsideCase{"C:\\ÇALIŞMA\\Setup.exe", "c:\\çalişma", true},
        InsideCase{"C:\\ÇALIŞMA\\Setup.exe", "c:\\çalışma", false},
        InsideCase{"C:\\ΟΔΟΣ\\Setup.exe", "C:\\οδος", true}));

TEST(InsidePosix, ComparesWholeComponents) {
  EXPECT_TRUE(is_inside_folder_posix("/home/a/.local/share/Korvalix/KorvalixSetup.exe",
                                     "/home/a/.local/share/Korvalix"));
  EXPECT_TRUE(is_inside_folder_posix("/home/a/Korvalix/x", "/home//a/./korvalix/"));
  EXPECT_FALSE(is_inside_folder_posix("/home/a/Korvalix2/x", "/home/a/Korvalix"));
  EXPECT_FALSE(is_inside_folder_posix("/home/a/x", "/home/a/Korvalix"));
  EXPECT_FALSE(is_inside_folder_posix("home/a/Korvalix/x", "/home/a/Korvalix"));
  // Backslash is an ordinary character on POSIX.
  EXPECT_FALSE(is_inside_folder_posix("/home/a\\Korvalix/x", "/home/a"));
}

}  // namespace
}  // namespace korvalix
