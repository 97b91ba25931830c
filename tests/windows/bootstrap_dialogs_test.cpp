// The bootstrap's task dialogs in a real (virtual) display, clicked through the suite's X driver,
// with screenshots; and the runtime check on the registry.
#include "platform/os/os.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/os/win32/bootstrap_dialogs.h"
#include "platform/os/win32/startup.h"
#include "platform/os/win32/wide.h"
#include "support/win_test.h"

namespace korvalix {
namespace {

using os::win32::TaskDialogBootstrapDialogs;

// Asks the suite's driver (tests/windows/run-wine-suite) for a screenshot and, with x >= 0, a click
// at that screen point; waits until it is done.
bool drive(int x, int y, const std::string& shot) {
  wchar_t dir[MAX_PATH];
  if (GetEnvironmentVariableW(L"KORVALIX_CLICK_DIR", dir, MAX_PATH) == 0) return false;
  static std::atomic<int> n{0};
  const std::wstring base = std::wstring(dir) + L"\\" + std::to_wstring(n++);
  wintest::write_file(base + L".tmp", std::to_string(x) + " " + std::to_string(y) + " " + shot + "\n");
  MoveFileExW((base + L".tmp").c_str(), (base + L".req").c_str(), MOVEFILE_REPLACE_EXISTING);
  for (int i = 0; i < 300; ++i, Sleep(100))
    if (GetFileAttributesW((base + L".req").c_str()) == INVALID_FILE_ATTRIBUTES) return true;
  return false;
}

bool driver_available() { return GetEnvironmentVariableW(L"KORVALIX_CLICK_DIR", nullptr, 0) > 0; }

HWND wait_for_dialog() {
  for (int i = 0; i < 200; ++i, Sleep(50))
    if (HWND w = FindWindowW(nullptr, L"Korvalix Kurulum"); w && IsWindowVisible(w)) {
      Sleep(700);  // let it paint before a screenshot
      return w;
    }
  return nullptr;
}

struct ButtonSearch {
  std::wstring text;
  HWND found = nullptr;
};

// The centre of the dialog's button with this caption, in screen coordinates.
std::optional<POINT> button_centre(HWND dialog, std::string_view caption) {
  ButtonSearch search{os::win32::widen(caption)};
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<ButtonSearch*>(data);
        wchar_t text[64] = {};
        GetWindowTextW(child, text, 64);
        if (s.text == text) {
          s.found = child;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  if (!search.found) return std::nullopt;
  RECT r{};
  GetWindowRect(search.found, &r);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

bool has_our_icon(HWND dialog) {
  return SendMessageW(dialog, WM_GETICON, ICON_BIG, 0) != 0 && SendMessageW(dialog, WM_GETICON, ICON_SMALL, 0) != 0;
}

TEST(BootstrapDialogs, ProgressDialogFollowsTheWorkerAndClosesItself) {
  if (!driver_available()) GTEST_SKIP() << "needs the X driver of run-wine-suite";
  auto progress = std::make_shared<BootstrapProgress>();
  std::atomic<bool> icon{false};
  std::thread worker([&] {
    HWND dialog = wait_for_dialog();
    if (!dialog) return;
    icon = has_our_icon(dialog);
    progress->total = 1000;
    progress->downloaded = 400;
    Sleep(800);
    drive(-1, -1, "bootstrap-progress-40");
    progress->phase = BootstrapPhase::Installing;
    Sleep(800);
    drive(-1, -1, "bootstrap-progress-installing");
    progress->phase = BootstrapPhase::Done;
  });
  TaskDialogBootstrapDialogs dialogs;
  const bool shown = dialogs.show_progress(progress);
  worker.join();
  EXPECT_TRUE(shown);
  EXPECT_TRUE(icon) << "the program's icon 32512 is the dialog's icon";
  EXPECT_TRUE(progress->close_sent);
  EXPECT_TRUE(progress->marquee_on);
  EXPECT_FALSE(progress->cancel_requested) << "closing itself is not a cancel";
}

TEST(BootstrapDialogs, CancelDuringTheDownloadIsACancel) {
  if (!driver_available()) GTEST_SKIP() << "needs the X driver of run-wine-suite";
  auto progress = std::make_shared<BootstrapProgress>();
  std::thread clicker([&] {
    HWND dialog = wait_for_dialog();
    if (!dialog) return;
    if (auto at = button_centre(dialog, CANCEL_BUTTON_TEXT)) drive(at->x, at->y, "bootstrap-progress-cancel");
  });
  TaskDialogBootstrapDialogs dialogs;
  EXPECT_TRUE(dialogs.show_progress(progress));
  clicker.join();
  EXPECT_TRUE(progress->cancel_requested);
  EXPECT_FALSE(progress->close_sent);
}

TEST(BootstrapDialogs, FailureDialogAnswersThePressedButton) {
  if (!driver_available()) GTEST_SKIP() << "needs the X driver of run-wine-suite";
  for (auto [caption, expected] : {std::pair{RETRY_BUTTON_TEXT, RETRY_BUTTON_ID},
                                   std::pair{CANCEL_BUTTON_TEXT, CANCEL_BUTTON_ID}}) {
    SCOPED_TRACE(std::string(caption));
    std::atomic<bool> icon{false};
    std::thread clicker([&, caption = caption] {
      HWND dialog = wait_for_dialog();
      if (!dialog) return;
      icon = has_our_icon(dialog);
      if (auto at = button_centre(dialog, caption))
        drive(at->x, at->y, expected == RETRY_BUTTON_ID ? "bootstrap-failure" : "");
    });
    TaskDialogBootstrapDialogs dialogs;
    EXPECT_EQ(dialogs.show_failure(), expected);
    clicker.join();
    EXPECT_TRUE(icon);
  }
}

TEST(RuntimeCheck, RegisteredVersionCounts) {
  const wchar_t* user_key = L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  const wchar_t* machine_key =
      L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  RegDeleteTreeW(HKEY_CURRENT_USER, user_key);
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, machine_key);
  EXPECT_FALSE(os::win32::webview2_runtime_present());

  struct Case {
    const wchar_t* pv;
    bool present;
  };
  for (auto c : {Case{L"", false}, Case{L"0.0.0.0", false}, Case{L"120.0.2210.91", true}}) {
    SCOPED_TRACE(os::win32::narrow(c.pv));
    RegSetKeyValueW(HKEY_CURRENT_USER, user_key, L"pv", REG_SZ, c.pv,
                    static_cast<DWORD>((wcslen(c.pv) + 1) * sizeof(wchar_t)));
    EXPECT_EQ(os::win32::webview2_runtime_present(), c.present);
  }
  RegDeleteTreeW(HKEY_CURRENT_USER, user_key);
  if (RegSetKeyValueW(HKEY_LOCAL_MACHINE, machine_key, L"pv", REG_SZ, L"121.0.1.2", sizeof(L"121.0.1.2")) ==
      ERROR_SUCCESS) {
    EXPECT_EQ(os::win32::registered_webview2_version(), "121.0.1.2");
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, machine_key);
  }
}

TEST(Startup, RawCommandLineStartsWithTheProgram) {
  const std::string line = os::win32::raw_command_line();
  const std::string self = os::win32::path_text(*os::current_executable());
  const std::string name = self.substr(self.find_last_of('\\') + 1);
  const auto end = line.find(".exe");
  ASSERT_NE(end, std::string::npos) << line;
  EXPECT_NE(line.substr(0, end + 4).find(name.substr(0, name.size() - 4)), std::string::npos) << line;
}

}  // namespace
}  // namespace korvalix
