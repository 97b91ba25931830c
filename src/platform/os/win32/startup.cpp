#include "platform/os/win32/startup.h"

#include <windows.h>
#include <delayimp.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdlib>

#include "platform/os/win32/wide.h"

namespace {

// The DLLs that are not KnownDLLs are imported delay-loaded (cmake/windows.cmake): each is loaded
// from System32 on first use, whenever that comes.
FARPROC WINAPI load_delayed_from_system32(unsigned notification, PDelayLoadInfo info) {
  if (notification != dliNotePreLoadLibrary || !info || !info->szDll) return nullptr;
  return reinterpret_cast<FARPROC>(LoadLibraryExA(info->szDll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
}

}  // namespace

PfnDliHook __pfnDliNotifyHook2 = load_delayed_from_system32;

namespace korvalix::os::win32 {

std::string raw_command_line() {
  const wchar_t* line = GetCommandLineW();
  return line ? narrow(line) : std::string();
}

std::vector<std::string> command_line_arguments() {
  int count = 0;
  const LocalMemory<LPWSTR> args(CommandLineToArgvW(GetCommandLineW(), &count));
  std::vector<std::string> out;
  for (int i = 1; args && i < count; ++i) out.push_back(narrow(args.get()[i]));
  return out;
}

void prepare_main_thread() {
  // The program runs from Downloads and from the temporary folder, where anyone may leave a DLL
  // named like a system one: from here on only System32 serves DLLs loaded by name.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  _set_error_mode(_OUT_TO_STDERR);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
}

}  // namespace korvalix::os::win32
