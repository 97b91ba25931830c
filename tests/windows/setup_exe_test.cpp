// The real KorvalixSetup.exe under Wine, which has no WebView2 runtime: the bootstrap (progress and
// failure dialogs, the stand-in bootstrapper downloaded from the local HTTPS server through the
// development host mapping, cancel, retry, a runtime that is registered but cannot start), the
// uninstaller pass-through and the move to the temporary folder before an uninstall.
#include "platform/os/os.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "endpoints.h"
#include "https_server.h"
#include "platform/os/win32/wide.h"
#include "support/dialog_driver.h"
#include "support/win_test.h"

namespace korvalix {
namespace {

namespace fs = std::filesystem;
using os::win32::narrow;
using wintest::ScopedEnv;
using wintest::TempDir;

constexpr const wchar_t* kTitle = L"Korvalix Kurulum";
constexpr const char* kRetry = "Tekrar dene";
constexpr const char* kCancel = "İptal";
// A client id of these tests: nothing else is registered under it.
constexpr const wchar_t* kClientId = L"{3C5A9E21-7B44-4F0D-9A1E-2D6C8B0F4A77}";

fs::path setup_exe() { return wintest::fixture(L"KorvalixSetup.exe"); }

std::wstring env(const wchar_t* name) {
  wchar_t buffer[4096] = {};
  const DWORD n = GetEnvironmentVariableW(name, buffer, 4096);
  return n > 0 && n < 4096 ? std::wstring(buffer, n) : std::wstring();
}

// A started program whose standard error goes to a file.
struct Started {
  PROCESS_INFORMATION pi{};
  fs::path stderr_file;
  ~Started() {
    if (pi.hProcess) {
      if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 99);
      CloseHandle(pi.hProcess);
      CloseHandle(pi.hThread);
    }
  }
  // The exit code, or none when it is still running after `ms`.
  std::optional<DWORD> wait(DWORD ms) const {
    if (WaitForSingleObject(pi.hProcess, ms) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    return code;
  }
  std::string error_output() const { return wintest::read_file(stderr_file).value_or(""); }
};

std::unique_ptr<Started> start(const fs::path& exe, const std::wstring& args, const fs::path& stderr_file,
                               const fs::path& working_folder = {}) {
  auto s = std::make_unique<Started>();
  s->stderr_file = stderr_file;
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE err = CreateFileW(stderr_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = err;
  si.hStdError = err;
  std::wstring line = L"\"" + exe.wstring() + L"\"" + (args.empty() ? L"" : L" " + args);
  const BOOL ok = CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 working_folder.empty() ? nullptr : working_folder.c_str(), &si, &s->pi);
  CloseHandle(err);
  if (!ok) s->pi = {};
  return s;
}

// Lines the stand-in bootstrapper logged (its command lines), one per run.
std::vector<std::wstring> standin_runs(const fs::path& log) {
  std::vector<std::wstring> out;
  const std::wstring text = wintest::read_utf16_file(log).value_or(L"");
  for (std::size_t at = 0, nl; (nl = text.find(L'\n', at)) != std::wstring::npos; at = nl + 1)
    out.push_back(text.substr(at, nl - at));
  return out;
}

// The id of a running process with this executable name.
std::optional<DWORD> process_named(std::wstring_view name) {
  std::optional<DWORD> pid;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snap, &entry); more && !pid; more = Process32NextW(snap, &entry))
    if (name == entry.szExeFile) pid = entry.th32ProcessID;
  CloseHandle(snap);
  return pid;
}

bool wait_for_runs(const fs::path& log, std::size_t n, DWORD ms) {
  for (DWORD waited = 0; waited <= ms; waited += 50, Sleep(50))
    if (standin_runs(log).size() >= n) return true;
  return false;
}

// The bootstrap against the local server that run-wine-suite started: it serves the stand-in
// bootstrapper at the bootstrapper link's path on Microsoft's (placeholder) hosts.
class Bootstrap : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!wintest::driver_available()) GTEST_SKIP() << "needs the X driver of run-wine-suite";
    if (env(L"KORVALIX_TEST_BOOTSTRAP_CONNECT_TO").empty())
      GTEST_SKIP() << "needs the bootstrapper server of run-wine-suite (KORVALIX_TEST_SERVER)";
    ASSERT_TRUE(fs::exists(setup_exe()));
    clear_registration();
  }
  void TearDown() override { clear_registration(); }
  static void clear_registration() {
    RegDeleteTreeW(HKEY_CURRENT_USER,
                   (std::wstring(L"Software\\Microsoft\\EdgeUpdate\\Clients\\") + kClientId).c_str());
  }
  std::unique_ptr<Started> start_setup() { return start(setup_exe(), L"", dir_ / L"stderr.txt"); }

  // The bootstrapper link redirected to an international (xn--) host. Wine has no icu.dll, as
  // Windows 10 1809 has none: the redirect is refused, and the program shows its failure dialog;
  // Cancel ends it with code 0.
  void expect_international_redirect_refused(const fs::path& exe, const char* shot) {
    const std::string link(settings::webview2_bootstrapper_url);
    const std::string host = link.substr(8, link.find('/', 8) - 8);
    const std::string path = link.substr(8 + host.size(), link.find('?') - 8 - host.size());
    test::HttpsServer server{{host}};
    server.add_fault(path, {.kind = test::Fault::Kind::Redirect, .location = "https://xn--bcher-kva.example/setup.exe"});
    ScopedEnv connect(L"KORVALIX_CONNECT_TO", os::win32::widen(server.connect_to()));
    ScopedEnv ca(L"SSL_CERT_FILE", server.ca_file().wstring());
    auto setup = start(exe, L"", dir_ / L"stderr.txt");
    ASSERT_TRUE(setup->pi.hProcess);

    HWND failure = wintest::wait_for_window_with_button(setup->pi.dwProcessId, kTitle, kRetry, 60000);
    ASSERT_TRUE(failure) << "no failure dialog; the program " << (setup->wait(0) ? "ended" : "runs")
                         << "; stderr: " << setup->error_output();
    EXPECT_EQ(server.requests_for(path).size(), 1u);
    EXPECT_TRUE(standin_runs(log_).empty());
    ASSERT_TRUE(wintest::click_button(failure, kCancel, shot));
    EXPECT_EQ(setup->wait(30000), 0u);
  }

  TempDir dir_{L"korvalix exe"};
  fs::path log_ = dir_ / L"standin.log";
  ScopedEnv connect_{L"KORVALIX_CONNECT_TO", env(L"KORVALIX_TEST_BOOTSTRAP_CONNECT_TO")};
  ScopedEnv ca_{L"SSL_CERT_FILE", env(L"KORVALIX_TEST_BOOTSTRAP_CA")};
  ScopedEnv client_{L"KORVALIX_WEBVIEW2_CLIENT_ID", kClientId};
  ScopedEnv standin_log_{L"KORVALIX_STANDIN_LOG", log_.wstring()};
};

TEST_F(Bootstrap, FailingBootstrapperShowsTheFailureDialogRetryStartsAFreshAttemptCancelGivesUp) {
  ScopedEnv mode(L"KORVALIX_STANDIN_MODE", L"fail");
  auto setup = start_setup();
  ASSERT_TRUE(setup->pi.hProcess);

  HWND failure = wintest::wait_for_window_with_button(setup->pi.dwProcessId, kTitle, kRetry, 60000);
  ASSERT_TRUE(failure) << "no failure dialog; stderr: " << setup->error_output();
  // The file that ran came from the server, and ran silently; the log says how it ended.
  ASSERT_EQ(standin_runs(log_).size(), 1u) << "stderr: " << setup->error_output();
  EXPECT_NE(setup->error_output().find("[kurulum] WebView2 kurulamadı: kurucu 7 koduyla bitti"), std::string::npos)
      << setup->error_output();
  EXPECT_NE(standin_runs(log_)[0].find(L"MicrosoftEdgeWebview2Setup.exe\" /silent /install"), std::wstring::npos)
      << narrow(standin_runs(log_)[0]);
  ASSERT_TRUE(wintest::click_button(failure, kRetry, "exe-bootstrap-failure"));

  // A new attempt: downloaded and run again, then the failure dialog once more.
  ASSERT_TRUE(wait_for_runs(log_, 2, 60000));
  failure = wintest::wait_for_window_with_button(setup->pi.dwProcessId, kTitle, kRetry, 60000);
  ASSERT_TRUE(failure);
  ASSERT_TRUE(wintest::click_button(failure, kCancel));
  EXPECT_EQ(setup->wait(30000), 0u);
  EXPECT_EQ(standin_runs(log_).size(), 2u);
}

TEST_F(Bootstrap, RedirectToAnInternationalHostWithoutIcuIsRefusedWithTheFailureDialog) {
  expect_international_redirect_refused(setup_exe(), "exe-bootstrap-idn-refused");
}

// The program as downloaded, in a folder where someone left DLLs named like those it loads (a
// Downloads folder, the temporary folder). Wine is told to prefer such files to its own, as
// Windows would find them first; the bootstrap runs its HTTPS download and the address rule, and
// not one of them is loaded.
TEST_F(Bootstrap, DllsLeftBesideTheProgramAreNeverLoaded) {
  const fs::path folder = dir_ / L"Downloads";
  fs::create_directories(folder);
  const fs::path exe = folder / L"KorvalixSetup.exe";
  fs::copy_file(setup_exe(), exe);
  const std::wstring planted[] = {L"dwmapi.dll", L"bcrypt.dll", L"CRYPT32.dll", L"COMCTL32.dll",
                                  L"icu.dll",    L"secur32.dll", L"version.dll"};
  std::wstring prefer_planted;
  for (const std::wstring& name : planted) {
    fs::copy_file(wintest::fixture(L"korvalix_planted.dll"), folder / name);
    prefer_planted += (prefer_planted.empty() ? L"" : L",") + fs::path(name).stem().wstring();
  }
  const std::wstring overrides = env(L"WINEDLLOVERRIDES");
  ScopedEnv prefer(L"WINEDLLOVERRIDES", (overrides.empty() ? L"" : overrides + L";") + prefer_planted + L"=n,b");

  ASSERT_NO_FATAL_FAILURE(expect_international_redirect_refused(exe, "exe-planted-dlls"));
  for (const std::wstring& name : planted)
    EXPECT_FALSE(fs::exists(folder / (name + L".loaded"))) << narrow(name) << " beside the program was loaded";
}

// What the loader binds before any of the program's code runs comes from System32 whatever lies
// beside the program only when it is a KnownDLL or an API set; everything else is delay-loaded.
TEST(SetupExe, LoadTimeImportsAreKnownDllsAndApiSetsOnly) {
  HANDLE file = CreateFileW(setup_exe().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY | SEC_IMAGE, 0, 0, nullptr);
  CloseHandle(file);
  ASSERT_TRUE(mapping);
  const auto* base = static_cast<const BYTE*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  CloseHandle(mapping);
  ASSERT_TRUE(base);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  ASSERT_NE(dir.VirtualAddress, 0u);

  // The KnownDLLs of Windows 10 and 11 (HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs).
  const std::set<std::string> known = {
      "advapi32.dll", "clbcatq.dll", "combase.dll",  "comdlg32.dll", "coml2.dll",   "difxapi.dll", "gdi32.dll",
      "gdiplus.dll",  "imagehlp.dll", "imm32.dll",   "kernel32.dll", "msctf.dll",   "msvcrt.dll",  "normaliz.dll",
      "nsi.dll",      "ole32.dll",   "oleaut32.dll", "psapi.dll",    "rpcrt4.dll",  "sechost.dll", "setupapi.dll",
      "shcore.dll",   "shell32.dll", "shlwapi.dll",  "user32.dll",   "wldap32.dll", "ws2_32.dll"};
  std::vector<std::string> imports;
  for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d) {
    std::string name = reinterpret_cast<const char*>(base + d->Name);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    imports.push_back(name);
    const bool api_set = name.starts_with("api-ms-win-") || name.starts_with("ext-ms-win-");
    EXPECT_TRUE(api_set || known.contains(name)) << name << " is imported at load time";
  }
  EXPECT_FALSE(imports.empty());
  UnmapViewOfFile(base);
}

TEST_F(Bootstrap, CancelWhileTheBootstrapperRunsEndsTheProgramAndLeavesTheBootstrapperRunning) {
  const fs::path release = dir_ / L"release";
  ScopedEnv mode(L"KORVALIX_STANDIN_MODE", L"wait");
  ScopedEnv release_env(L"KORVALIX_STANDIN_RELEASE", release.wstring());
  auto setup = start_setup();
  ASSERT_TRUE(setup->pi.hProcess);

  ASSERT_TRUE(wait_for_runs(log_, 1, 60000)) << setup->error_output();
  HWND progress = wintest::wait_for_window_with_button(setup->pi.dwProcessId, kTitle, kCancel, 30000);
  ASSERT_TRUE(progress);
  EXPECT_FALSE(wintest::button_centre(progress, kRetry));
  ASSERT_TRUE(wintest::click_button(progress, kCancel, "exe-bootstrap-installing"));
  EXPECT_EQ(setup->wait(30000), 0u);

  // The bootstrapper is a process of its own and goes on until released.
  const std::optional<DWORD> bootstrapper = process_named(L"MicrosoftEdgeWebview2Setup.exe");
  ASSERT_TRUE(bootstrapper);
  wintest::write_file(release, "");
  EXPECT_TRUE(wintest::wait_process_gone(*bootstrapper, 30000));
}

TEST_F(Bootstrap, RuntimeThatIsRegisteredButCannotStartEndsWithAMessageAndAFailureCode) {
  // The stand-in registers a runtime whose client library exists but fails to create the browser.
  const std::wstring version = L"140.0.1.2";
  const fs::path location = dir_ / L"EdgeWebView" / L"Application";
  const fs::path dll_dir = location / version / L"EBWebView" / L"x64";
  fs::create_directories(dll_dir);
  fs::copy_file(wintest::fixture(L"korvalix_broken_runtime.dll"), dll_dir / L"EmbeddedBrowserWebView.dll");
  ScopedEnv mode(L"KORVALIX_STANDIN_MODE", L"register");
  ScopedEnv v(L"KORVALIX_STANDIN_VERSION", version);
  ScopedEnv l(L"KORVALIX_STANDIN_LOCATION", location.wstring());

  auto setup = start_setup();
  ASSERT_TRUE(setup->pi.hProcess);
  const std::optional<DWORD> code = setup->wait(120000);
  ASSERT_TRUE(code) << "the program hangs; stderr: " << setup->error_output();
  EXPECT_NE(*code, 0u);
  const std::string err = setup->error_output();
  EXPECT_NE(err.find("Korvalix Kurulum başlatılamadı: WebView2 ortamı oluşturulamadı"), std::string::npos) << err;
  EXPECT_EQ(standin_runs(log_).size(), 1u);
}

TEST_F(Bootstrap, ReleaseBuildIgnoresTheStandInIdAndTheHostMapping) {
  // The stand-in runtime under the development client id, which only a development build reads.
  const fs::path dlls = dir_ / L"Application" / L"120.0.2210.91" / L"EBWebView" / L"x64";
  fs::create_directories(dlls);
  fs::copy_file(fs::path(KORVALIX_BINARY_DIR) / "EmbeddedBrowserWebView.dll", dlls / L"EmbeddedBrowserWebView.dll");
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (std::wstring(L"Software\\Microsoft\\EdgeUpdate\\Clients\\") + kClientId).c_str(),
                            0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  const std::wstring pv = L"120.0.2210.91", location = (dir_ / L"Application").wstring();
  RegSetValueExW(k, L"pv", 0, REG_SZ, reinterpret_cast<const BYTE*>(pv.c_str()), static_cast<DWORD>((pv.size() + 1) * 2));
  RegSetValueExW(k, L"location", 0, REG_SZ, reinterpret_cast<const BYTE*>(location.c_str()),
                 static_cast<DWORD>((location.size() + 1) * 2));
  RegCloseKey(k);

  auto setup = start(wintest::fixture(L"KorvalixSetupRelease.exe"), L"", dir_ / L"stderr.txt");
  ASSERT_TRUE(setup->pi.hProcess);
  // No runtime for it, so the bootstrap; the local server the host mapping names is never asked,
  // the bootstrapper's own host (of the release settings, which does not resolve) is, and fails.
  HWND failure = wintest::wait_for_window_with_button(setup->pi.dwProcessId, kTitle, kRetry, 90000);
  ASSERT_TRUE(failure) << "no failure dialog; stderr: " << setup->error_output();
  EXPECT_TRUE(standin_runs(log_).empty()) << "the bootstrapper came from the mapped local server";
  const std::string log = wintest::read_file(log_).value_or("");
  EXPECT_EQ(log.find("\"environment\""), std::string::npos) << "the stand-in runtime was loaded";
  ASSERT_TRUE(wintest::click_button(failure, kCancel, "release-bootstrap-failure"));
  EXPECT_EQ(setup->wait(30000), 0u);
}

// ---- The two early uninstall cases ----

class EarlyUninstall : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(setup_exe()));
    // A real NSIS install of the app stand-in, recorded in its uninstall entry.
    auto install = start(wintest::fixture(L"app-setup.exe"), L"/S /D=" + app_dir_.wstring(), dir_ / L"setup.txt");
    ASSERT_EQ(install->wait(60000), 0u);
    ASSERT_TRUE(fs::exists(app_dir_ / L"uninstall.exe"));
  }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, kUninstallKey); }

  static constexpr const wchar_t* kUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Korvalix";
  TempDir dir_{L"korvalix early"};
  fs::path app_dir_ = dir_ / L"Korvalix App";
};

TEST_F(EarlyUninstall, PassThroughReturnsTheUninstallersExitCodeWithoutAnyWindow) {
  // No runtime is installed: a start that reached the runtime check would wait in its dialog.
  const std::wstring args = L"--uninstall /S _?=" + app_dir_.wstring();
  {
    ScopedEnv code(L"KORVALIX_FIXTURE_UNINSTALL_EXIT", L"5");
    auto run = start(setup_exe(), args, dir_ / L"pass1.txt");
    EXPECT_EQ(run->wait(60000), 5u);
    EXPECT_TRUE(fs::exists(app_dir_ / L"korvalix-desktop.exe"));
  }
  auto run = start(setup_exe(), args, dir_ / L"pass2.txt");
  EXPECT_EQ(run->wait(60000), 0u);
  EXPECT_FALSE(fs::exists(app_dir_ / L"korvalix-desktop.exe"));
}

// The process parameters of another process.
std::optional<RTL_USER_PROCESS_PARAMETERS> parameters_of(HANDLE process) {
  PROCESS_BASIC_INFORMATION info{};
  if (NtQueryInformationProcess(process, ProcessBasicInformation, &info, sizeof(info), nullptr) != 0) return std::nullopt;
  PEB peb{};
  RTL_USER_PROCESS_PARAMETERS params{};
  if (!ReadProcessMemory(process, info.PebBaseAddress, &peb, sizeof(peb), nullptr) ||
      !ReadProcessMemory(process, peb.ProcessParameters, &params, sizeof(params), nullptr))
    return std::nullopt;
  return params;
}

std::optional<std::wstring> text_of(HANDLE process, const UNICODE_STRING& text) {
  std::wstring out(text.Length / sizeof(wchar_t), L'\0');
  if (!ReadProcessMemory(process, text.Buffer, out.data(), text.Length, nullptr)) return std::nullopt;
  return out;
}

// The command line of another process, read from its process parameters.
std::optional<std::wstring> command_line_of(HANDLE process) {
  const auto params = parameters_of(process);
  return params ? text_of(process, params->CommandLine) : std::nullopt;
}

// Whether two paths name one folder (by its volume and file index, whatever the spelling).
bool same_folder(const fs::path& a, const fs::path& b) {
  auto id = [](const fs::path& p) -> std::optional<std::tuple<DWORD, DWORD, DWORD>> {
    HANDLE h = CreateFileW(p.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!ok) return std::nullopt;
    return std::tuple{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  };
  const auto x = id(a);
  return x && x == id(b);
}

// The working folder of another process. The header leaves that field of the parameters unnamed:
// it follows the console's handle and flags and the three standard handles: the sixth and seventh
// pointer-sized words.
std::optional<std::wstring> working_folder_of(HANDLE process) {
  const auto params = parameters_of(process);
  if (!params) return std::nullopt;
  UNICODE_STRING dir{};
  std::memcpy(&dir, &params->Reserved2[5], sizeof(dir));
  return text_of(process, dir);
}

TEST_F(EarlyUninstall, UninstallFromTheInstallFolderRestartsItsCopyFromTheTemporaryFolder) {
  const fs::path in_install = app_dir_ / L"KorvalixSetup.exe";
  fs::copy_file(setup_exe(), in_install);
  wchar_t temp[MAX_PATH + 1];
  const fs::path copy = fs::path(std::wstring(temp, GetTempPathW(MAX_PATH + 1, temp))) / L"Korvalix-Setup" /
                        L"KorvalixSetup.exe";
  std::error_code ec;
  fs::remove(copy, ec);

  // Started in the install folder, as the app list may start it.
  auto run = start(in_install, L"--uninstall", dir_ / L"relocate.txt", app_dir_);
  EXPECT_EQ(run->wait(60000), 0u);
  ASSERT_TRUE(fs::exists(copy));
  EXPECT_EQ(fs::file_size(copy), fs::file_size(in_install));

  // The copy runs (it waits in its own start-up now) with exactly the two arguments, and in its own
  // folder: a process's working folder cannot be removed, so the install folder would stay.
  std::optional<std::wstring> line, working_folder;
  HANDLE copy_process = nullptr;
  for (int i = 0; i < 200 && !copy_process; ++i, Sleep(50)) {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snap, &entry); more && !copy_process; more = Process32NextW(snap, &entry)) {
      if (std::wstring_view(entry.szExeFile) != L"KorvalixSetup.exe") continue;
      HANDLE p = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                             entry.th32ProcessID);
      if (!p) continue;
      wchar_t image[MAX_PATH * 2];
      DWORD size = MAX_PATH * 2;
      if (QueryFullProcessImageNameW(p, 0, image, &size) && fs::equivalent(fs::path(image), copy, ec)) {
        copy_process = p;
        line = command_line_of(p);
        working_folder = working_folder_of(p);
      } else {
        CloseHandle(p);
      }
    }
    CloseHandle(snap);
  }
  ASSERT_TRUE(copy_process) << "the copy is not running";
  ASSERT_TRUE(line);
  const std::wstring args = line->substr(line->find(L".exe") + 4);
  EXPECT_EQ(args.substr(args.find_first_not_of(L"\" ")), L"--uninstall --from-temp") << narrow(*line);
  ASSERT_TRUE(working_folder);
  EXPECT_TRUE(same_folder(*working_folder, copy.parent_path())) << narrow(*working_folder);
  TerminateProcess(copy_process, 0);
  WaitForSingleObject(copy_process, 10000);
  CloseHandle(copy_process);
}

}  // namespace
}  // namespace korvalix
