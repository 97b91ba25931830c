// The platform layer on the real Win32 calls, with a real NSIS setup and uninstaller: install into a
// folder with spaces, read the uninstall entry back, apply the finish-step options, end the launched
// app, uninstall in place with the clean-up, and the "--uninstall" pass-through.
#include "platform/os/os.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>
#include <wincred.h>

#include <cstring>
#include <vector>

#include "platform/integration.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/store.h"
#include "platform/os/win32/wide.h"
#include "platform/uninstall.h"
#include "state.h"
#include "support/win_test.h"

namespace korvalix {
namespace {

namespace fs = std::filesystem;
using wintest::TempDir;

// Registry paths under HKEY_CURRENT_USER that reset_machine clears and the tests probe. kRunKey
// holds values of other programs too, so only the app's value in it is ever deleted, never the
// whole key.
const std::wstring kUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Korvalix";
const std::wstring kSettingsKey = L"Software\\Korvalix\\Korvalix";
const std::wstring kAumidKey = L"Software\\Classes\\AppUserModelId\\app.korvalix.desktop";
const std::wstring kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::wstring kApprovedKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// Returns an empty path when the lookup yields nothing, so joins below produce relative paths and
// the checks see the files as absent instead of stopping the test.
fs::path known(KnownFolder f) {
  auto p = os::known_folder_path(f);
  return p ? *p : fs::path();
}

// Any attributes at all count, so files, folders and reparse points all read as present; a failed
// query for any reason reads as absent.
bool present(const fs::path& p) { return GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The tests check only whether a credential with the target name exists, never its blob.
// ASSERT_TRUE in a void helper returns from the helper only, so the calling test goes on after a
// failed write, with the failure recorded.
void store_credential(const std::wstring& target) {
  CREDENTIALW c{};
  c.Type = CRED_TYPE_GENERIC;
  c.TargetName = const_cast<wchar_t*>(target.c_str());
  BYTE secret[] = {'s', 'e', 'c', 'r', 'e', 't'};
  c.CredentialBlobSize = sizeof(secret);
  c.CredentialBlob = secret;
  c.Persist = CRED_PERSIST_LOCAL_MACHINE;
  ASSERT_TRUE(CredWriteW(&c, 0)) << GetLastError();
}

bool credential_exists(const std::wstring& target) {
  PCREDENTIALW c = nullptr;
  // CredReadW allocates the credential it returns, so it is freed at once, since only its
  // existence matters.
  if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &c)) return false;
  CredFree(c);
  return true;
}

// A junction (mount point) at `link` naming `target`, else a folder symbolic link; false where the
// system makes neither.
bool make_mount_point(const fs::path& link, const fs::path& target);
// Tries the hand-built mount point first and falls back to a directory symbolic link; the
// unprivileged flag lets the link be made without elevation where the system permits it.
bool make_junction(const fs::path& link, const fs::path& target) {
  if (make_mount_point(link, target)) return true;
  return CreateSymbolicLinkW(link.c_str(), target.c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
}

// Builds a mount point reparse buffer by hand: a 4-byte tag, a 2-byte data length, 2 reserved
// bytes, four 2-byte offset and length fields, then the substitute name, a null, the print name
// and a null. For target C:\t the substitute is 8 characters (16 bytes) and the print name 4 (8
// bytes), so the buffer is 8+8+16+2+8+2 = 44 bytes.
bool make_mount_point(const fs::path& link, const fs::path& target) {
  // A reparse point can only be set on an existing empty folder, so the link folder is made first.
  if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
  // Backup semantics is required to open a folder handle, and the reparse flag makes the handle
  // refer to the link folder itself.
  HANDLE h = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // The substitute name is the NT-form path the file system resolves; the print name is what tools
  // display.
  const std::wstring substitute = L"\\??\\" + target.native();
  const std::wstring print = target.native();
  // Lengths are in bytes, two per UTF-16 unit, and exclude the terminating null.
  const USHORT sub_bytes = static_cast<USHORT>(substitute.size() * 2);
  const USHORT print_bytes = static_cast<USHORT>(print.size() * 2);
  // Zero-filled, so the reserved field and both null terminators need no explicit writes.
  std::vector<BYTE> buffer(8 + 8 + sub_bytes + 2 + print_bytes + 2, 0);
  auto put16 = [&](std::size_t at, USHORT v) { std::memcpy(buffer.data() + at, &v, 2); };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buffer.data(), &tag, 4);
  // The data length counts everything after the 8-byte header; in the 44-byte example it is 36.
  put16(4, static_cast<USHORT>(buffer.size() - 8));
  put16(8, 0);
  put16(10, sub_bytes);
  // The print name starts after the substitute name and its 2-byte null.
  put16(12, static_cast<USHORT>(sub_bytes + 2));
  put16(14, print_bytes);
  std::memcpy(buffer.data() + 16, substitute.data(), sub_bytes);
  std::memcpy(buffer.data() + 16 + sub_bytes + 2, print.data(), print_bytes);
  DWORD returned = 0;
  const BOOL ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                  nullptr, 0, &returned, nullptr);
  CloseHandle(h);
  // On failure the empty folder is removed, so the symbolic link fallback can be created at the
  // same path.
  if (!ok) RemoveDirectoryW(link.c_str());
  return ok;
}

// Each test starts and ends with the per-user registry keys, shortcuts and data folders wiped, so
// no test sees what an earlier one installed.
class AppSetup : public ::testing::Test {
 protected:
  void SetUp() override { reset_machine(); }
  void TearDown() override {
    // Ends any app still running from the install folder, such as one launched by
    // apply_integration, before wiping the state.
    for (auto pid : find_running_app_pids(app_exe(), std::nullopt, false)) os::force_kill(pid);
    reset_machine();
  }

  // Every delete ignores its result, so keys, values and files that are already missing are fine.
  static void reset_machine() {
    for (const auto& key : {kUninstallKey, kSettingsKey, kAumidKey, kApprovedKey})
      RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey.c_str(), L"Korvalix");
    DeleteFileW((known(KnownFolder::Desktop) / L"Korvalix.lnk").c_str());
    DeleteFileW((known(KnownFolder::Programs) / L"Korvalix.lnk").c_str());
    for (auto f : {KnownFolder::RoamingAppData, KnownFolder::LocalAppData}) {
      std::error_code ec;
      // The error_code overload keeps a missing folder from throwing.
      fs::remove_all(known(f) / L"app.korvalix.desktop", ec);
    }
  }

  // Installs the app with its setup, silently, into a folder whose name has spaces.
  void install() {
    // The folder goes after /D= unquoted although it has spaces, relying on run_and_wait passing
    // the argument text unchanged, as RawArgumentTextReachesTheProgramUnchanged checks.
    auto code = run_and_wait(wintest::fixture(L"app-setup.exe"), "/S /D=" + display_text(install_dir()));
    ASSERT_TRUE(code.has_value()) << code.error();
    ASSERT_EQ(*code, 0u);
  }

  // Spaces and a non-ASCII letter in the folder names exercise quoting and wide-character handling
  // along the whole path.
  fs::path install_dir() const { return root_.path() / L"Program Files Gibi" / L"Korvalix Uygulaması"; }
  fs::path app_exe() const { return install_dir() / L"korvalix-desktop.exe"; }

  TempDir root_;
};

TEST_F(AppSetup, SilentInstallIntoFolderWithSpacesIsReadBack) {
  install();
  EXPECT_TRUE(present(app_exe()));
  EXPECT_TRUE(present(install_dir() / L"uninstall.exe"));
  EXPECT_TRUE(present(known(KnownFolder::Desktop) / L"Korvalix.lnk"));
  EXPECT_TRUE(present(known(KnownFolder::Programs) / L"Korvalix.lnk"));

  // Reads back the uninstall entry the setup wrote; location must equal the install folder
  // exactly, spaces included.
  auto app = read_installed_app();
  ASSERT_TRUE(app.has_value());
  EXPECT_EQ(app->version, "1.4.0");
  EXPECT_EQ(app->location, install_dir());
  EXPECT_EQ(app->main_binary, "korvalix-desktop.exe");
}

TEST_F(AppSetup, FailedSetupReportsItsExitCode) {
  // The fixture setup exits with this code for as long as the variable is in scope.
  wintest::ScopedEnv fail(L"KORVALIX_FIXTURE_SETUP_EXIT", L"5");
  auto code = run_and_wait(wintest::fixture(L"app-setup.exe"), "/S /D=" + display_text(install_dir()));
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 5u);
  // A failed setup leaves no entry that read_installed_app could return.
  EXPECT_FALSE(read_installed_app().has_value());
}

TEST_F(AppSetup, FreshInstallAppliesTheOptionsAndLaunches) {
  install();
  // StartupApproved\Run is only written to when it already exists.
  wintest::set_raw_value(kApprovedKey, L"Other", REG_SZ, L"x", sizeof(L"x"));
  // Both shortcuts the setup made are switched off here, while autostart and launch are switched
  // on.
  IntegrationRequest request;
  request.install_dir = install_dir();
  request.main_binary = "korvalix-desktop.exe";
  request.options.desktopShortcut = false;
  request.options.startMenu = false;
  request.options.autoStart = true;
  request.options.launchAfter = true;
  request.fresh_install = true;

  // In these tests the result is true only where launchAfter is set.
  EXPECT_TRUE(apply_integration(request));

  EXPECT_FALSE(present(known(KnownFolder::Desktop) / L"Korvalix.lnk"));
  EXPECT_FALSE(present(known(KnownFolder::Programs) / L"Korvalix.lnk"));
  EXPECT_EQ(wintest::raw_sz(kAumidKey, L"DisplayName"), L"Korvalix");
  // The whole executable path is quoted because it contains spaces, and --autostart follows it.
  EXPECT_EQ(wintest::raw_sz(kRunKey, L"Korvalix"), L"\"" + app_exe().native() + L"\" --autostart");
  // The StartupApproved value must be a 12-byte binary whose first byte is 2.
  BYTE approved[16] = {};
  DWORD size = sizeof(approved);
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, kApprovedKey.c_str(), L"Korvalix", RRF_RT_REG_BINARY, nullptr,
                         approved, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(approved[0], 2);
  // The preferences file records only the autoStart choice.
  EXPECT_EQ(wintest::read_file(known(KnownFolder::RoamingAppData) / L"app.korvalix.desktop" / L"install-prefs.json"),
            "{\"autoStart\":true}");

  // The setup copy is this very program, registered as the uninstaller with the whole path quoted.
  const fs::path copy = install_dir() / L"KorvalixSetup.exe";
  // The copy is compared byte for byte with the running test executable.
  EXPECT_EQ(wintest::read_file(copy), wintest::read_file(*os::current_executable()));
  EXPECT_EQ(wintest::raw_sz(kUninstallKey, L"UninstallString"), L"\"" + copy.native() + L"\" --uninstall");

  // The launched app is found by its path in any letter case and ended.
  std::vector<std::uint32_t> pids;
  // Polls up to 50 times at 100 ms, about five seconds, for the launched app to appear; the sleep
  // runs after each empty try.
  for (int i = 0; i < 50 && pids.empty(); ++i, Sleep(100)) {
    // The upper-case spelling checks that matching ignores letter case.
    fs::path upper = install_dir() / L"KORVALIX-DESKTOP.EXE";
    pids = find_running_app_pids(upper, std::nullopt, false);
  }
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_TRUE(kill_pids(pids));
  // Checked right after kill_pids returns, so its success must mean the process has already ended.
  EXPECT_FALSE(wintest::process_running(pids[0]));
}

// With the option defaults, the setup's shortcuts remain and the Run value is written, while
// neither the AppUserModelId key nor the StartupApproved key is created.
TEST_F(AppSetup, WithoutApprovedKeyNothingIsCreatedThere) {
  install();
  IntegrationRequest request;
  request.install_dir = install_dir();
  request.main_binary = "korvalix-desktop.exe";
  request.options.launchAfter = false;
  request.fresh_install = true;
  EXPECT_FALSE(apply_integration(request));
  EXPECT_TRUE(present(known(KnownFolder::Desktop) / L"Korvalix.lnk"));
  EXPECT_TRUE(present(known(KnownFolder::Programs) / L"Korvalix.lnk"));
  EXPECT_FALSE(wintest::key_exists(kAumidKey));
  EXPECT_TRUE(wintest::raw_sz(kRunKey, L"Korvalix").has_value());
  EXPECT_FALSE(wintest::key_exists(kApprovedKey));
  EXPECT_TRUE(find_running_app_pids(app_exe(), std::nullopt, false).empty());
}

// Without fresh_install, the start menu shortcut stays although startMenu is off, no Run value or
// preferences file is written and nothing is launched, yet the uninstall entry still points at the
// setup copy.
TEST_F(AppSetup, UpdateInPlaceRefreshesOnlyTheUninstaller) {
  install();
  auto code = run_and_wait(wintest::fixture(L"app-setup.exe"), "/S /UPDATE");
  ASSERT_TRUE(code.has_value());
  ASSERT_EQ(*code, 0u);
  DeleteFileW((known(KnownFolder::Desktop) / L"Korvalix.lnk").c_str());
  IntegrationRequest request;
  request.install_dir = install_dir();
  request.main_binary = "korvalix-desktop.exe";
  request.options.desktopShortcut = false;
  request.options.startMenu = false;
  request.fresh_install = false;
  EXPECT_FALSE(apply_integration(request));
  EXPECT_TRUE(present(known(KnownFolder::Programs) / L"Korvalix.lnk"));
  EXPECT_FALSE(wintest::raw_sz(kRunKey, L"Korvalix").has_value());
  EXPECT_FALSE(present(known(KnownFolder::RoamingAppData) / L"app.korvalix.desktop" / L"install-prefs.json"));
  EXPECT_EQ(wintest::raw_sz(kUninstallKey, L"UninstallString"),
            L"\"" + (install_dir() / L"KorvalixSetup.exe").native() + L"\" --uninstall");
  EXPECT_TRUE(find_running_app_pids(app_exe(), std::nullopt, false).empty());
}

TEST_F(AppSetup, UninstallRunsInPlaceAndCleansUp) {
  install();
  // Places the setup copy the uninstall entry names, so the test can check that the clean-up
  // removes it as well.
  ASSERT_TRUE(os::copy_file_replace(*os::current_executable(), install_dir() / L"KorvalixSetup.exe"));
  wintest::set_raw_value(kAumidKey, L"DisplayName", REG_SZ, L"Korvalix", sizeof(L"Korvalix"));
  // Two tokens carry the app's suffix and one belongs to another target, so only matching
  // credentials may be deleted.
  for (const auto* t : {L"access_token.app.korvalix.desktop", L"refresh_token.app.korvalix.desktop",
                        L"access_token.other.app"})
    store_credential(t);
  const fs::path roaming = known(KnownFolder::RoamingAppData) / L"app.korvalix.desktop";
  const fs::path local = known(KnownFolder::LocalAppData) / L"app.korvalix.desktop";
  // A nested folder makes the data removal recursive.
  fs::create_directories(roaming / L"sub");
  wintest::write_file(roaming / L"sub" / L"settings.json", "{}");
  fs::create_directories(local);
  const fs::path outside = root_.path() / L"outside";
  fs::create_directories(outside);
  wintest::write_file(outside / L"keep.txt", "keep");
  // A link in the local data folder points outside it; the clean-up must remove the link without
  // deleting what it points to.
  const bool junction = make_junction(local / L"link", outside);

  // false keeps no data; compare KeepDataStillDeletesTokensAndLeftovers, which passes true.
  UninstallRequest request{read_installed_app(), false};
  ASSERT_TRUE(request.installed.has_value());
  EXPECT_TRUE(platform_uninstall(request));

  // The uninstaller got the bare folder after "_?=" and removed the app; it stays behind itself.
  EXPECT_FALSE(present(app_exe()));
  EXPECT_FALSE(wintest::key_exists(kUninstallKey));
  EXPECT_FALSE(present(install_dir() / L"uninstall.exe"));
  EXPECT_FALSE(present(install_dir() / L"KorvalixSetup.exe"));
  EXPECT_FALSE(present(install_dir())) << "an empty install folder is removed";
  EXPECT_FALSE(credential_exists(L"access_token.app.korvalix.desktop"));
  EXPECT_FALSE(credential_exists(L"refresh_token.app.korvalix.desktop"));
  EXPECT_TRUE(credential_exists(L"access_token.other.app"));
  EXPECT_FALSE(present(roaming));
  EXPECT_FALSE(present(local));
  EXPECT_FALSE(wintest::key_exists(kSettingsKey));
  EXPECT_FALSE(wintest::key_exists(kAumidKey));
  // Where no link could be made, the test fails explicitly rather than passing without the check.
  if (junction) {
    EXPECT_EQ(wintest::read_file(outside / L"keep.txt"), "keep") << "the junction's target must stay";
  } else {
    ADD_FAILURE() << "could not create a junction here";
  }
}

TEST_F(AppSetup, KeepDataStillDeletesTokensAndLeftovers) {
  install();
  store_credential(L"access_token.app.korvalix.desktop");
  const fs::path roaming = known(KnownFolder::RoamingAppData) / L"app.korvalix.desktop";
  fs::create_directories(roaming);
  wintest::write_file(install_dir() / L"user-file.txt", "left by the user");
  wintest::set_raw_value(kAumidKey, L"DisplayName", REG_SZ, L"Korvalix", sizeof(L"Korvalix"));

  // Keeping data spares the roaming folder and the settings key, but tokens and the AppUserModelId
  // key still go; the file left by the user keeps the install folder in place.
  EXPECT_TRUE(platform_uninstall({read_installed_app(), true}));
  EXPECT_FALSE(credential_exists(L"access_token.app.korvalix.desktop"));
  EXPECT_TRUE(present(roaming));
  EXPECT_TRUE(wintest::key_exists(kSettingsKey));
  EXPECT_FALSE(wintest::key_exists(kAumidKey));
  EXPECT_TRUE(present(install_dir() / L"user-file.txt")) << "a folder that is not empty stays";
  EXPECT_FALSE(present(install_dir() / L"uninstall.exe"));
}

TEST_F(AppSetup, FailingUninstallerTouchesNothing) {
  install();
  store_credential(L"refresh_token.app.korvalix.desktop");
  const fs::path local = known(KnownFolder::LocalAppData) / L"app.korvalix.desktop";
  fs::create_directories(local);
  // The fixture uninstaller exits with 2, so platform_uninstall reports false and none of the
  // clean-up steps that follow a successful uninstall run.
  wintest::ScopedEnv fail(L"KORVALIX_FIXTURE_UNINSTALL_EXIT", L"2");
  EXPECT_FALSE(platform_uninstall({read_installed_app(), false}));
  EXPECT_TRUE(credential_exists(L"refresh_token.app.korvalix.desktop"));
  EXPECT_TRUE(present(local));
  EXPECT_TRUE(present(app_exe()));
  EXPECT_TRUE(wintest::key_exists(kSettingsKey));
}

TEST_F(AppSetup, PassThroughRunsTheRecordedUninstallerAndReturnsItsCode) {
  // No uninstaller sits beside the test executable, and nothing is installed yet, so the first
  // forward has nothing to run and returns 1.
  ASSERT_FALSE(present(os::current_executable()->parent_path() / L"uninstall.exe"));
  EXPECT_EQ(forward_to_uninstaller("/S"), 1u) << "nothing recorded";
  install();
  {
    wintest::ScopedEnv code(L"KORVALIX_FIXTURE_UNINSTALL_EXIT", L"7");
    // The uninstaller's own exit code, 7, comes back unchanged, and the app stays installed.
    EXPECT_EQ(forward_to_uninstaller("/S _?=" + display_text(install_dir())), 7u);
    EXPECT_TRUE(present(app_exe()));
  }
  // Once the variable's scope has ended, the uninstaller exits with 0 and removes the app.
  EXPECT_EQ(forward_to_uninstaller("/S _?=" + display_text(install_dir())), 0u);
  EXPECT_FALSE(present(app_exe()));
}

TEST(Processes, RawArgumentTextReachesTheProgramUnchanged) {
  TempDir dir;
  // The stub writes its raw command line as the first UTF-16 line of this file and its working
  // folder as the next.
  const fs::path record = dir / L"record.txt";
  wintest::ScopedEnv env(L"KORVALIX_STUB_RECORD", record.native());
  const fs::path stub = wintest::fixture(L"korvalix_app_stub.exe");
  // Holds an unquoted path with spaces, a double space and embedded quotes, which must all arrive
  // verbatim.
  const std::string args = "/S /D=C:\\Program Files\\Kor valix  \"x\" --exit 3";
  auto code = run_and_wait(stub, args);
  ASSERT_TRUE(code.has_value()) << code.error();
  EXPECT_EQ(*code, 3u);
  auto text = wintest::read_utf16_file(record);
  ASSERT_TRUE(text.has_value());
  const auto line = text->substr(0, text->find(L'\n'));
  // Expected form: the quoted program path, one space, then the argument text exactly as given.
  EXPECT_EQ(line, L"\"" + stub.native() + L"\" /S /D=C:\\Program Files\\Kor valix  \"x\" --exit 3");
}

TEST(Processes, StartFailureNamesTheProgram) {
  TempDir dir;
  const fs::path missing = dir / L"yok.exe";
  auto code = run_and_wait(missing, "/S");
  ASSERT_FALSE(code.has_value());
  // rfind at position 0 tests for a prefix: the message must start with the program's display
  // text, followed by the fixed text.
  EXPECT_EQ(code.error().rfind(display_text(missing) + " başlatılamadı: ", 0), 0u) << code.error();
}

TEST(Processes, LaunchRunsInTheAppFolderAndKillEndsIt) {
  TempDir dir;
  // A copy under another name shows that processes are found by their full path.
  ASSERT_TRUE(CopyFileW(wintest::fixture(L"korvalix_app_stub.exe").c_str(), (dir / L"app.exe").c_str(), FALSE));
  const fs::path record = dir / L"record.txt";
  wintest::ScopedEnv env(L"KORVALIX_STUB_RECORD", record.native());
  ASSERT_TRUE(launch_app(dir.path(), "app.exe").has_value());
  ASSERT_TRUE(wintest::wait_for_file(record, 10000));
  auto text = wintest::read_utf16_file(record);
  ASSERT_TRUE(text.has_value());
  // The text after the first line is the working folder, which launch_app sets to the app folder.
  EXPECT_EQ(text->substr(text->find(L'\n') + 1), dir.path().native());

  auto pids = find_running_app_pids(dir / L"app.exe", std::nullopt, false);
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_EQ(pids_under_dir(dir.path()), pids);
  // A sibling folder whose name only extends the prefix must not match, so pids_under_dir compares
  // whole path components.
  EXPECT_TRUE(pids_under_dir(fs::path(dir.path().native() + L" sibling")).empty());
  EXPECT_TRUE(kill_pids(pids));
  EXPECT_FALSE(wintest::process_running(pids[0]));
  // An empty list counts as success.
  EXPECT_TRUE(kill_pids({}));
}

TEST(Files, FreeSpaceAndCopyKeepingTheWriteTime) {
  TempDir dir;
  // disk_space works on an opened folder, so the query goes through that folder rather than a
  // path.
  const auto folder = os::open_folder(dir.path());
  ASSERT_TRUE(folder);
  auto space = os::disk_space(*folder);
  ASSERT_TRUE(space.has_value());
  EXPECT_GT(space->total_bytes, 0u);
  EXPECT_LE(space->free_bytes, space->total_bytes);
  // A folder that went away after it was opened: the query fails.
  ASSERT_TRUE(CreateDirectoryW((dir / L"gidecek").c_str(), nullptr));
  const auto gone = os::open_folder(dir / L"gidecek");
  ASSERT_TRUE(gone);
  ASSERT_TRUE(RemoveDirectoryW((dir / L"gidecek").c_str()));
  // The folder stays open, but once it is removed the space query on it fails.
  EXPECT_FALSE(os::disk_space(*gone).has_value());

  const fs::path source = dir / L"source.bin";
  const fs::path target = dir / L"target.bin";
  wintest::write_file(source, "new content");
  wintest::write_file(target, "old");
  // Four hundred days back, so a copy that took the current time would clearly differ.
  const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  fs::last_write_time(source, when);
  ASSERT_TRUE(os::copy_file_replace(source, target).has_value());
  EXPECT_EQ(wintest::read_file(target), "new content");
  EXPECT_EQ(fs::last_write_time(target), fs::last_write_time(source));
  // A missing source fails, and the existing target is left as written.
  EXPECT_FALSE(os::copy_file_replace(dir / L"missing", target).has_value());
}

// Each source file replaces a target only when the target is older, creates missing ones with
// their parent folders, and leaves newer targets alone.
TEST(Files, MergeCopyReplacesOnlyOlderTargets) {
  TempDir dir;
  const fs::path src = dir / L"cache";
  const fs::path dst = dir / L"desktop";
  fs::create_directories(src / L"deep" / L"er");
  fs::create_directories(dst);
  wintest::write_file(src / L"older-target.txt", "from cache");
  wintest::write_file(src / L"newer-target.txt", "from cache");
  wintest::write_file(src / L"deep" / L"er" / L"new.txt", "deep");
  wintest::write_file(dst / L"older-target.txt", "desktop");
  wintest::write_file(dst / L"newer-target.txt", "desktop");
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(dst / L"older-target.txt", now - std::chrono::hours(48));
  fs::last_write_time(src / L"older-target.txt", now - std::chrono::hours(24));
  fs::last_write_time(src / L"newer-target.txt", now - std::chrono::hours(24));
  fs::last_write_time(dst / L"newer-target.txt", now - std::chrono::hours(1));

  ASSERT_TRUE(merge_copy_dir(src, dst).has_value());
  EXPECT_EQ(wintest::read_file(dst / L"older-target.txt"), "from cache");
  EXPECT_EQ(wintest::read_file(dst / L"newer-target.txt"), "desktop");
  EXPECT_EQ(wintest::read_file(dst / L"deep" / L"er" / L"new.txt"), "deep");
  // No temporary file from the replace remains beside the target.
  EXPECT_FALSE(present(dst / L"older-target.txt.korvalix-tmp"));
  // A missing source folder counts as success, with nothing copied.
  EXPECT_TRUE(merge_copy_dir(dir / L"no such folder", dst).has_value());
}

// A Store cache under a long user name passes MAX_PATH a few folders down; the tree is made and read
// here through the extended-length form only, as the plain calls cannot reach it.
TEST(Files, MergeCopyCarriesATreeDeeperThanMaxPath) {
  TempDir dir;
  const std::wstring long_user(60, L'k');
  const fs::path src = dir / (L"Users\\" + long_user) / L"AppData\\Local\\Packages\\Korvalix.Korvalix_8wekyb3d8bbwe" /
                       L"LocalCache\\Local\\app.korvalix.desktop";
  const fs::path dst = dir / (L"Users\\" + long_user) / L"AppData\\Local\\app.korvalix.desktop";
  fs::path relative = L"EBWebView\\Default";
  // Adds numbered folders until the source plus the relative path reach 330 characters, well past
  // MAX_PATH (260).
  for (int i = 0; relative.native().size() + src.native().size() < 330; ++i)
    relative /= L"Cache_Data_folder_" + std::to_wstring(i);
  const std::wstring deep = L"\\\\?\\" + (src / relative).wstring();
  ASSERT_GT(deep.size(), 4u + MAX_PATH);
  // The search starts at index 7, past "\\?\C:\", so each prefix up to the next separator is a
  // folder on the path; errors for folders that already exist are ignored.
  for (std::size_t at = deep.find(L'\\', 7); at != std::wstring::npos; at = deep.find(L'\\', at + 1))
    CreateDirectoryW(deep.substr(0, at).c_str(), nullptr);
  ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
  for (const wchar_t* name : {L"data_0", L"index"}) {
    HANDLE h = CreateFileW((deep + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    // Writes 8 bytes of the wide name; "data_0" takes 14 bytes with its null and "index" 12, so
    // both stay in range, and the size check expects 8.
    WriteFile(h, name, 8, &written, nullptr);
    CloseHandle(h);
  }

  const auto merged = merge_copy_dir(src, dst);
  EXPECT_TRUE(merged.has_value()) << merged.error();
  const std::wstring copied = L"\\\\?\\" + (dst / relative).wstring();
  for (const wchar_t* name : {L"data_0", L"index"}) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    EXPECT_TRUE(GetFileAttributesExW((copied + L"\\" + name).c_str(), GetFileExInfoStandard, &data))
        << os::win32::narrow(name);
    EXPECT_EQ(data.nFileSizeLow, 8u);
  }
  // A retirement tried again walks the copied tree as well.
  EXPECT_TRUE(merge_copy_dir(src, dst).has_value());
  // Clears the whole temporary tree, the deep part included, before the TempDir goes out of scope.
  os::remove_tree(dir.path());
}

}  // namespace
}  // namespace korvalix
