// Processes: the Toolhelp snapshot, taskkill, starting programs, the shell and our own path.
// os.h comes first: windows.h defines macros that clash with some of its names.
#include "platform/os/os.h"

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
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

// Standard handles for a child: input, output, error.
struct StdHandles {
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  HANDLE error = nullptr;
};

StdHandles own_std_handles() {
  return {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_ERROR_HANDLE)};
}

// Starts a child that inherits the given standard handles and no other handle of ours: with
// inheritance on, CreateProcess would hand it every inheritable handle of the process, such as the
// pipe ends of a taskkill started at the same moment on another thread.
// A started child: its process and its first thread.
struct Started {
  Handle process;
  Handle thread;
};

std::expected<Started, std::string> create_process(std::wstring& line, StdHandles std_handles,
                                                               DWORD flags, const wchar_t* working_dir) {
  std::vector<HANDLE> inherited;
  for (HANDLE h : {std_handles.input, std_handles.output, std_handles.error}) {
    if (h == nullptr || h == INVALID_HANDLE_VALUE) continue;
    if (std::find(inherited.begin(), inherited.end(), h) != inherited.end()) continue;
    // Only inheritable handles may be listed.
    if (SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) inherited.push_back(h);
  }
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof(si);
  std::vector<char> attributes;
  if (!inherited.empty()) {
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = std_handles.input;
    si.StartupInfo.hStdOutput = std_handles.output;
    si.StartupInfo.hStdError = std_handles.error;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attributes.resize(size);
    si.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    if (!InitializeProcThreadAttributeList(si.lpAttributeList, 1, 0, &size))
      return std::unexpected(win32::last_error_text());
  }
  struct ListGuard {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~ListGuard() {
      if (list) DeleteProcThreadAttributeList(list);
    }
  } guard{si.lpAttributeList};
  if (si.lpAttributeList &&
      !UpdateProcThreadAttribute(si.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                 inherited.size() * sizeof(HANDLE), nullptr, nullptr))
    return std::unexpected(win32::last_error_text());
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, si.lpAttributeList ? TRUE : FALSE,
                      flags | (si.lpAttributeList ? EXTENDED_STARTUPINFO_PRESENT : 0), nullptr, working_dir,
                      &si.StartupInfo, &pi))
    return std::unexpected(win32::last_error_text());
  return Started{Handle(pi.hProcess), Handle(pi.hThread)};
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

  // Both ends start inheritable (a handle list takes only such handles); create_process hands them
  // to taskkill alone.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle null_in(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return;
  Handle out_read(read_end);
  Handle out_write(write_end);
  SetHandleInformation(out_read.get(), HANDLE_FLAG_INHERIT, 0);

  auto started = create_process(line, {null_in.get(), out_write.get(), out_write.get()}, CREATE_NO_WINDOW, nullptr);
  if (!started) return;
  out_write.reset();  // so the read below ends when taskkill closes its side
  char sink[512];
  DWORD got = 0;
  while (ReadFile(out_read.get(), sink, sizeof(sink), &got, nullptr) && got > 0) {
  }
  WaitForSingleObject(started->process.get(), INFINITE);
}

std::expected<std::uint32_t, std::string> run_wait(const std::filesystem::path& program,
                                                   std::string_view raw_args) {
  // The argument text is one raw piece of the command line: never quoted or escaped here.
  std::wstring line = L"\"" + program.native() + L"\" " + widen(raw_args);
  auto started = create_process(line, own_std_handles(), 0, nullptr);
  if (!started) return std::unexpected(started.error());
  WaitForSingleObject(started->process.get(), INFINITE);
  DWORD code = 0;
  if (!GetExitCodeProcess(started->process.get(), &code)) return std::unexpected(win32::last_error_text());
  return static_cast<std::uint32_t>(code);
}

std::expected<void, std::string> start_detached(const std::filesystem::path& program,
                                                std::span<const std::string> args,
                                                const std::optional<std::filesystem::path>& working_dir) {
  std::wstring line = L"\"" + program.native() + L"\"";
  for (const auto& a : args) line += L" " + widen(a);
  auto started = create_process(line, own_std_handles(), 0, working_dir ? working_dir->c_str() : nullptr);
  if (!started) return std::unexpected(started.error());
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
