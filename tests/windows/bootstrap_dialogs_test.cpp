// The bootstrap's task dialogs in a real (virtual) display, clicked through the suite's X driver,
// with screenshots.
#include "platform/os/os.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/win32/bootstrap_dialogs.h"
#include "platform/os/win32/startup.h"
#include "platform/os/win32/wide.h"
#include "support/dialog_driver.h"
#include "support/win_test.h"

namespace korvalix {
namespace {

using os::win32::TaskDialogBootstrapDialogs;
using wintest::button_centre;
using wintest::drive;
using wintest::driver_available;

// Polls up to 200 times, 50 ms apart, for a visible window with the dialog's title. It returns
// nullptr when none appears.
HWND wait_for_dialog() {
  for (int i = 0; i < 200; ++i, Sleep(50))
    if (HWND w = FindWindowW(nullptr, L"Korvalix Kurulum"); w && IsWindowVisible(w)) {
      Sleep(700);  // let it paint before a screenshot
      return w;
    }
  return nullptr;
}

bool has_our_icon(HWND dialog) {
  // Both the big and the small icon must be set on the window.
  return SendMessageW(dialog, WM_GETICON, ICON_BIG, 0) != 0 && SendMessageW(dialog, WM_GETICON, ICON_SMALL, 0) != 0;
}

TEST(BootstrapDialogs, ProgressDialogFollowsTheWorkerAndClosesItself) {
  if (!driver_available()) GTEST_SKIP() << "needs the X driver of run-wine-suite";
  auto progress = std::make_shared<BootstrapProgress>();
  std::atomic<bool> icon{false};
  // This thread plays the worker. It reports 400 of 1000 bytes, takes a screenshot, moves to
  // Installing, then sets Done, at which the dialog is expected to close itself.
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
  // Blocks on this thread until the dialog closes.
  const bool shown = dialogs.show_progress(progress);
  worker.join();
  EXPECT_TRUE(shown);
  EXPECT_TRUE(icon) << "the program's icon 32512 is the dialog's icon";
  EXPECT_TRUE(progress->close_sent);
  // The Installing phase should have switched the progress bar to a marquee.
  EXPECT_TRUE(progress->marquee_on);
  EXPECT_FALSE(progress->cancel_requested) << "closing itself is not a cancel";
}

TEST(BootstrapDialogs, CancelDuringTheDownloadIsACancel) {
  if (!driver_available()) GTEST_SKIP() << "needs the X driver of run-wine-suite";
  auto progress = std::make_shared<BootstrapProgress>();
  std::thread clicker([&] {
    HWND dialog = wait_for_dialog();
    if (!dialog) return;
    // Presses Cancel at its centre while the download is still at zero.
    if (auto at = button_centre(dialog, CANCEL_BUTTON_TEXT)) drive(at->x, at->y, "bootstrap-progress-cancel");
  });
  TaskDialogBootstrapDialogs dialogs;
  EXPECT_TRUE(dialogs.show_progress(progress));
  clicker.join();
  EXPECT_TRUE(progress->cancel_requested);
  // The user closed the dialog, so it sends no close of its own.
  EXPECT_FALSE(progress->close_sent);
}

TEST(BootstrapDialogs, FailureDialogAnswersThePressedButton) {
  if (!driver_available()) GTEST_SKIP() << "needs the X driver of run-wine-suite";
  std::vector<LRESULT> icons;  // the big icon of each dialog shown
  // One round each: pressing Retry or Cancel must return that button's id.
  for (auto [caption, expected] : {std::pair{RETRY_BUTTON_TEXT, RETRY_BUTTON_ID},
                                   std::pair{CANCEL_BUTTON_TEXT, CANCEL_BUTTON_ID}}) {
    SCOPED_TRACE(std::string(caption));
    std::atomic<bool> icon{false};
    std::thread clicker([&, caption = caption] {
      HWND dialog = wait_for_dialog();
      if (!dialog) return;
      icon = has_our_icon(dialog);
      // Filled on the clicker thread, but read only after every join.
      icons.push_back(SendMessageW(dialog, WM_GETICON, ICON_BIG, 0));
      if (auto at = button_centre(dialog, caption))
        drive(at->x, at->y, expected == RETRY_BUTTON_ID ? "bootstrap-failure" : "");
    });
    TaskDialogBootstrapDialogs dialogs;
    EXPECT_EQ(dialogs.show_failure(), expected);
    clicker.join();
    EXPECT_TRUE(icon);
  }
  // A dialog does not own its icon: a fresh one per dialog would be left behind each time.
  ASSERT_EQ(icons.size(), 2u);
  // Both dialogs must show the same icon handle.
  EXPECT_EQ(icons[0], icons[1]) << "each dialog loaded an icon of its own";
}

TEST(Startup, RawCommandLineStartsWithTheProgram) {
  const std::string line = os::win32::raw_command_line();
  const std::string self = os::win32::path_text(*os::current_executable());
  // The file name after the last backslash of the executable's path.
  const std::string name = self.substr(self.find_last_of('\\') + 1);
  // The end of the first ".exe" in the raw command line.
  const auto end = line.find(".exe");
  ASSERT_NE(end, std::string::npos) << line;
  // The program's name without ".exe" must appear before that first ".exe", so the line starts
  // with the program itself.
  EXPECT_NE(line.substr(0, end + 4).find(name.substr(0, name.size() - 4)), std::string::npos) << line;
}

}  // namespace
}  // namespace korvalix
