#include "platform/os/win32/startup.h"

#include <windows.h>

#include "platform/os/win32/wide.h"

namespace korvalix::os::win32 {

std::string raw_command_line() {
  const wchar_t* line = GetCommandLineW();
  return line ? narrow(line) : std::string();
}

}  // namespace korvalix::os::win32
