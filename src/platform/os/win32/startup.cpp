#include "platform/os/win32/startup.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdlib>

#include "platform/os/win32/wide.h"

namespace korvalix::os::win32 {

std::string raw_command_line() {
  const wchar_t* line = GetCommandLineW();
  return line ? narrow(line) : std::string();
}

std::vector<std::string> command_line_arguments() {
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  for (int i = 1; args && i < count; ++i) out.push_back(narrow(args[i]));
  LocalFree(args);
  return out;
}

void prepare_main_thread() {
  _set_error_mode(_OUT_TO_STDERR);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
}

}  // namespace korvalix::os::win32
