/*
 * Drives dialogs of another process through a click driver outside the process, which polls the
 * folder named by KORVALIX_CLICK_DIR. Each request is a file holding x, y and a screenshot name. A
 * request is written under a temporary name and then renamed, and it counts as done once the
 * driver deletes it. Windows are found by owning process, exact title and a child whose text
 * equals the caption, and a click aims at that button's centre in screen coordinates.
 */
#include "support/dialog_driver.h"

#include <atomic>

#include "platform/os/win32/wide.h"
#include "support/win_test.h"

namespace korvalix::wintest {

bool driver_available() { return GetEnvironmentVariableW(L"KORVALIX_CLICK_DIR", nullptr, 0) > 0; }

bool drive(int x, int y, const std::string& shot) {
  wchar_t dir[MAX_PATH];
  if (GetEnvironmentVariableW(L"KORVALIX_CLICK_DIR", dir, MAX_PATH) == 0) return false;
  static std::atomic<int> n{0};
  // The process id plus a counter shared across threads keeps request names distinct between
  // processes and calls.
  const std::wstring base = std::wstring(dir) + L"\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(n++);
  write_file(base + L".tmp", std::to_string(x) + " " + std::to_string(y) + " " + shot + "\n");
  // Renaming only after the write means the driver never reads a half-written request.
  MoveFileExW((base + L".tmp").c_str(), (base + L".req").c_str(), MOVEFILE_REPLACE_EXISTING);
  // Gives up after 300 polls of 100 ms, about 30 seconds.
  for (int i = 0; i < 300; ++i, Sleep(100))
    if (GetFileAttributesW((base + L".req").c_str()) == INVALID_FILE_ATTRIBUTES) return true;
  return false;
}

namespace {

struct ButtonSearch {
  std::wstring text;
  HWND found = nullptr;
};

HWND find_button(HWND window, std::string_view caption) {
  ButtonSearch search{os::win32::widen(caption)};
  EnumChildWindows(
      window,
      [](HWND child, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<ButtonSearch*>(data);
        // Captions of 64 or more characters are cut to 63 here, so they never match.
        wchar_t text[64] = {};
        GetWindowTextW(child, text, 64);
        if (s.text == text) {
          s.found = child;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

struct WindowSearch {
  DWORD pid;
  std::wstring title;
  std::string caption;
  HWND found = nullptr;
};

}  // namespace

std::optional<POINT> button_centre(HWND window, std::string_view caption) {
  HWND button = find_button(window, caption);
  if (!button) return std::nullopt;
  RECT r{};
  GetWindowRect(button, &r);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

HWND wait_for_window_with_button(DWORD pid, std::wstring_view title, std::string_view caption, DWORD ms) {
  // Polls every 50 ms, so 60000 ms allows up to 1201 searches.
  for (DWORD waited = 0; waited <= ms; waited += 50, Sleep(50)) {
    WindowSearch search{pid, std::wstring(title), std::string(caption)};
    EnumWindows(
        [](HWND w, LPARAM data) -> BOOL {
          auto& s = *reinterpret_cast<WindowSearch*>(data);
          DWORD owner = 0;
          GetWindowThreadProcessId(w, &owner);
          wchar_t text[128] = {};
          GetWindowTextW(w, text, 128);
          // A pid of 0 accepts a window of any process.
          if ((s.pid == 0 || owner == s.pid) && IsWindowVisible(w) && s.title == text && find_button(w, s.caption)) {
            s.found = w;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
  }
  return nullptr;
}

bool click_button(HWND window, std::string_view caption, const std::string& shot) {
  const std::optional<POINT> at = button_centre(window, caption);
  if (!at) return false;
  if (!shot.empty()) {
    Sleep(500);  // let it paint before the screenshot
    // The screenshot request carries (-1, -1) and goes before the click's own request, which names
    // no shot.
    if (!drive(-1, -1, shot)) return false;
  }
  return drive(at->x, at->y, "");
}

}  // namespace korvalix::wintest
