#pragma once
// The browser's own keys: find, print, reload, the developer tools, back and forward. A release
// build keeps them from the web view; a runtime too old to switch them off in its settings gets
// them caught on their way in instead. Editing and movement keys (Ctrl+C, Ctrl+A, Home) are not
// among them.
#include <windows.h>

namespace korvalix::win32 {

inline bool is_browser_key(UINT vk, bool ctrl, bool shift, bool alt) {
  switch (vk) {
    case VK_F3:  // find again
    case VK_F5:  // reload, with or without Ctrl or Shift
    case VK_F12:
    case VK_BROWSER_BACK:
    case VK_BROWSER_FORWARD:
    case VK_BROWSER_REFRESH:
    case VK_BROWSER_STOP:
    case VK_BROWSER_SEARCH:
    case VK_BROWSER_FAVORITES:
    case VK_BROWSER_HOME:
      return true;
    case 'F':
    case 'G':
    case 'P':
    case 'R':
      return ctrl && !alt;
    case 'I':
    case 'J':
    case 'C':
      return ctrl && shift && !alt;  // the developer tools; Ctrl+C alone copies
    case VK_LEFT:
    case VK_RIGHT:
      return alt && !ctrl && !shift;  // back and forward
    default:
      return false;
  }
}

}  // namespace korvalix::win32
