// Processes: the Toolhelp snapshot, taskkill, starting programs, the shell and our own path.
// os.h comes first: windows.h defines macros that clash with some of its names.
#include "platform/os/os.h"

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <vector>

#include "platform/os/win32/wide.h"

namespace korvalix::os {

using win32::Handle;
using win32::widen;

namespace {

std::optional<std::filesystem::path> image_path(DWORD pid) {
  Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return std::nullopt;
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD size = static_cast<DWORD>(buffer.size());
    if (QueryFullProcessImageNameW(process.get(), 0, buffer.data(), &size))
      return std::filesystem::path(std::wstring(buffer.data(), size));
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

std::wstring system_folder() {
  std::vector<wchar_t> buffer(MAX_PATH);
  UINT n = GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
  if (n >= buffer.size()) {
    buffer.resize(n + 1);
    n = GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
  }
  return std::wstring(buffer.data(), n < buffer.size() ? n : 0);
}

}  // namespace

std::vector<ProcessEntry> list_processes() {
  std::vector<ProcessEntry> out;
  Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return out;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry))
    out.push_back({entry.th32ProcessID, image_path(entry.th32ProcessID)});
  return out;
}

void force_kill(std::uint32_t pid) {
  const std::wstring sys = system_folder();
  if (sys.empty()) return;
  std::wstring line = L"\"" + sys + L"\\taskkill.exe\" /PID " + std::to_wstring(pid) + L" /F";

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle null_in(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return;
  Handle out_read(read_end);
  Handle out_write(write_end);
  SetHandleInformation(out_read.get(), HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = null_in.get();
  si.hStdOutput = out_write.get();
  si.hStdError = out_write.get();
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
    return;
  Handle process(pi.hProcess);
  Handle thread(pi.hThread);
  out_write.reset();  // so the read below ends when taskkill closes its side
  char sink[512];
  DWORD got = 0;
  while (ReadFile(out_read.get(), sink, sizeof(sink), &got, nullptr) && got > 0) {
  }
  WaitForSingleObject(process.get(), INFINITE);
}

std::expected<std::uint32_t, std::string> run_wait(const std::filesystem::path& program,
                                                   std::string_view raw_args) {
  // The argument text is one raw piece of the command line: never quoted or escaped here.
  std::wstring line = L"\"" + program.native() + L"\" " + widen(raw_args);
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
    return std::unexpected(win32::last_error_text());
  Handle process(pi.hProcess);
  Handle thread(pi.hThread);
  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  if (!GetExitCodeProcess(process.get(), &code)) return std::unexpected(win32::last_error_text());
  return static_cast<std::uint32_t>(code);
}

std::expected<void, std::string> start_detached(const std::filesystem::path& program,
                                                std::span<const std::string> args,
                                                const std::optional<std::filesystem::path>& working_dir) {
  std::wstring line = L"\"" + program.native() + L"\"";
  for (const auto& a : args) line += L" " + widen(a);
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      working_dir ? working_dir->c_str() : nullptr, &si, &pi))
    return std::unexpected(win32::last_error_text());
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return {};
}

void shell_open(std::string_view target) {
  ShellExecuteW(nullptr, L"open", widen(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

std::optional<std::filesystem::path> current_executable() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), n));
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(GetCurrentProcessId()); }

// Read through the wide environment so values with non-ASCII letters (a user name in a path) survive.
std::optional<std::string> environment_variable(std::string_view name) {
  const std::wstring wide_name = widen(name);
  std::vector<wchar_t> buffer(256);
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(wide_name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < buffer.size()) return win32::narrow(std::wstring_view(buffer.data(), n));
    buffer.resize(n);
  }
}

}  // namespace korvalix::os
