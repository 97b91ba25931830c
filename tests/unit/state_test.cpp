/*
 * Checks the text that serialize_setup_state produces: exact key order, null for every absent
 * optional, the wire text of each Screen, Mode and Step value, the integer and float forms, string
 * escaping, and the folder-check object. It also checks that clone_setup_state gives a copy that
 * shares no members with its source. Off Windows, it checks that display_text replaces bytes that
 * are not valid UTF-8. Each state starts from initial_setup_state with a default install location,
 * and the tests compare all or part of the serialized text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "state.h"

namespace korvalix {
namespace {

TEST(StateWire, EmptyStateHasAllKeysWithNulls) {
  // The default location has a backslashed path with non-ASCII letters, so this also shows that
  // UTF-8 passes through while each backslash is doubled.
  SetupState s = initial_setup_state("C:\\Users\\ayşe\\AppData\\Local\\Korvalix");
  // initial_setup_state copies the given location into options.location, so both keys carry it. It
  // sets busy, sets all four option flags to true and sets step to check.
  EXPECT_EQ(serialize_setup_state(s),
            R"({"screen":"welcome","mode":"install","quick":false,"busy":true,"manifestVersion":null,)"
            R"("installed":null,"storePfn":null,"sizes":null,)"
            R"("defaultLocation":"C:\\Users\\ayşe\\AppData\\Local\\Korvalix",)"
            R"("options":{"location":"C:\\Users\\ayşe\\AppData\\Local\\Korvalix","desktopShortcut":true,)"
            R"("startMenu":true,"autoStart":true,"launchAfter":true},"step":"check","progress":null,)"
            R"("retryAtMs":null,"disk":null})");
}

TEST(StateWire, FullStateKeepsKeyOrderAndForms) {
  SetupState s = initial_setup_state("D:\\K");
  s.screen = Screen::doneLaunching;
  s.mode = Mode::repair;
  s.quick = true;
  s.busy = false;
  // The version goes out as given, including its surrounding spaces: the serializer does not trim.
  s.manifestVersion = " 1.4.0 ";
  s.installed = InstalledInfo{"1.3.9", "D:\\Oyunlar\\Korvalix"};
  s.storePfn = "Korvalix.Desktop_8wekyb3d8bbwe";
  // The largest uint64 value must come out as its exact twenty digits, so integers are printed
  // directly and not passed through a double.
  s.sizes = SetupInfo{"1.4.0", 0, 18446744073709551615ULL};
  s.options = InstallOptions{"E:\\x", false, true, false, true};
  s.step = Step::retireStore;
  s.progress = DownloadProgress{1024, 4096, 1234.5};
  // A value above 32 bits must also print in full.
  s.retryAtMs = 1765800000123ULL;
  s.disk = DiskShortage{"D:", 7, 8};
  EXPECT_EQ(serialize_setup_state(s),
            R"({"screen":"doneLaunching","mode":"repair","quick":true,"busy":false,"manifestVersion":" 1.4.0 ",)"
            R"("installed":{"version":"1.3.9","location":"D:\\Oyunlar\\Korvalix"},)"
            R"("storePfn":"Korvalix.Desktop_8wekyb3d8bbwe",)"
            R"("sizes":{"version":"1.4.0","downloadBytes":0,"installedBytes":18446744073709551615},)"
            R"("defaultLocation":"D:\\K","options":{"location":"E:\\x","desktopShortcut":false,)"
            R"("startMenu":true,"autoStart":false,"launchAfter":true},"step":"retireStore",)"
            R"("progress":{"downloaded":1024,"total":4096,"bytesPerSec":1234.5},)"
            R"("retryAtMs":1765800000123,"disk":{"drive":"D:","freeBytes":7,"neededBytes":8}})");
}

TEST(StateWire, EveryScreenModeAndStepText) {
  const char* screens[] = {"welcome", "installing", "done", "doneLaunching", "installed",
                           "network", "disk", "appRunning", "uninstall", "uninstalled",
                           "storeInstalled", "newerInstalled", "signature", "failed"};
  // The casts assume each enum is numbered from zero in the order listed. Adding or reordering an
  // enumerator needs a matching change to these arrays and loop counts.
  for (int i = 0; i < 14; ++i) EXPECT_STREQ(wire_text(static_cast<Screen>(i)), screens[i]);
  const char* modes[] = {"install", "update", "repair", "uninstall"};
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(wire_text(static_cast<Mode>(i)), modes[i]);
  const char* steps[] = {"check", "download", "retireStore", "place", "finish"};
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(wire_text(static_cast<Step>(i)), steps[i]);
}

// The whole progress object, so that a float never leaks into the neighbouring keys.
std::string progress_json(double bps, std::optional<std::uint64_t> total = std::nullopt) {
  SetupState s = initial_setup_state("x");
  s.progress = DownloadProgress{5, total, bps};
  const std::string all = serialize_setup_state(s);
  // The slice ends at the comma before retryAtMs, so it relies on retryAtMs coming straight after
  // progress in key order.
  const auto from = all.find("\"progress\":");
  const auto to = all.find(",\"retryAtMs\"");
  return all.substr(from, to - from);
}

// The table fixes the float form. NaN and both infinities become null. A whole value keeps a
// trailing .0, as in 2048.0. The shortest digits that read back are used, so 0.1 stays 0.1 and 1/3
// gets 16 digits. Plain notation runs from 0.00001 through 1e15, and values outside that range use
// an unpadded exponent, as in 1e-6 and 1e+16.
TEST(StateWire, FloatForms) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {std::nan(""), "null"},
      {inf, "null"},
      {-inf, "null"},
      {0.0, "0.0"},
      {1234.5, "1234.5"},
      {1000000.0, "1000000.0"},
      {2048.0, "2048.0"},
      {2.5, "2.5"},
      {0.00012, "0.00012"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {1e15, "1000000000000000.0"},
      {123456789012345.6, "123456789012345.6"},
      {-2.5, "-2.5"},
      {-1e-7, "-1e-7"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {1.25e-5, "0.0000125"},
  };
  for (const auto& c : cases) {
    // The streamed text names the failing case in the test output.
    EXPECT_EQ(progress_json(c.v), std::string(R"("progress":{"downloaded":5,"total":null,"bytesPerSec":)") +
                                      c.text + "}")
        << c.text;
  }
}

TEST(StateWire, StringEscapes) {
  SetupState s = initial_setup_state("a\"b\\c/d\b\t\n\f\r\x01\x1f\x7f çğış");
  const std::string all = serialize_setup_state(s);
  // The match includes the key and its trailing comma, so it checks defaultLocation and not the
  // copy held in options.location.
  EXPECT_NE(all.find(R"("defaultLocation":"a\"b\\c/d\b\t\n\f\r\u0001\u001f)"
                     "\x7f"
                     R"( çğış",)"),
            std::string::npos)
      << all;
}

TEST(StateWire, FolderCheck) {
  EXPECT_EQ(serialize_folder_check(FolderCheck{"C:\\Program Files\\Ölçü", true, 10, 20}),
            R"({"path":"C:\\Program Files\\Ölçü","writable":true,"freeBytes":10,"totalBytes":20})");
  // An empty path is still a quoted empty string, and absent byte counts become null.
  EXPECT_EQ(serialize_folder_check(FolderCheck{"", false, std::nullopt, std::nullopt}),
            R"({"path":"","writable":false,"freeBytes":null,"totalBytes":null})");
}

TEST(StateWire, CloneIsIndependent) {
  // The clone must copy the optional installed record and the options struct. Changing them on the
  // source afterwards must leave the copy unchanged.
  SetupState a = initial_setup_state("loc");
  a.installed = InstalledInfo{"1", "2"};
  SetupState b = clone_setup_state(a);
  a.installed->version = "changed";
  a.options.location = "other";
  EXPECT_EQ(b.installed->version, "1");
  EXPECT_EQ(b.options.location, "loc");
}

#ifndef _WIN32
// This test runs only where std::filesystem::path keeps narrow bytes as given, so invalid UTF-8
// can be put into a path.
TEST(StateWire, DisplayTextReplacesInvalidBytes) {
  EXPECT_EQ(display_text(std::filesystem::path("/tmp/ok/çığ")), "/tmp/ok/çığ");
  // A stray 0xff and a lead byte cut off at the end each become one replacement sequence. Valid
  // letters before and after them are kept.
  EXPECT_EQ(display_text(std::filesystem::path(std::string("/a\xff" "b\xc3"))), "/a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  // An overlong form and an encoded surrogate are not text either.
  EXPECT_EQ(display_text(std::filesystem::path(std::string("\xc0\xaf"))), "\xEF\xBF\xBD\xEF\xBF\xBD");
  // An invalid sequence is replaced byte by byte and not as a whole, so these two- and three-byte
  // inputs give two and three replacements.
  EXPECT_EQ(display_text(std::filesystem::path(std::string("\xed\xa0\x80"))), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}
#endif

}  // namespace
}  // namespace korvalix
