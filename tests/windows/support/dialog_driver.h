#pragma once
// Finding and clicking windows in the suite's virtual display: the X driver of run-wine-suite
// takes "x y shot" requests from KORVALIX_CLICK_DIR (a screenshot when named, a click when x >= 0).
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace korvalix::wintest {

bool driver_available();

// Asks the driver for a screenshot and, with x >= 0, a click at that screen point; waits until
// it is done. False when there is no driver or it did not answer in time.
bool drive(int x, int y, const std::string& shot);

// The centre, in screen coordinates, of the child window (a button) with this caption.
std::optional<POINT> button_centre(HWND window, std::string_view caption);

// A visible top-level window of the process (0: any process) titled `title` that has a button
// with `caption`; none after `ms` milliseconds.
HWND wait_for_window_with_button(DWORD pid, std::wstring_view title, std::string_view caption, DWORD ms);

// Clicks the window's button with this caption through the driver, after a screenshot when
// `shot` is not empty.
bool click_button(HWND window, std::string_view caption, const std::string& shot = {});

}  // namespace korvalix::wintest
