// The runtime lookup our loader and the start-up check share: EdgeUpdate client registrations per
// machine (32-bit view) and per user, the version rule, the folder layout of the client library, the
// preview channels, the environment's and the policies' overrides as this machine gives them, and
// the loader's second try at creating the environment.
#include "platform/os/os.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/os/win32/bootstrap_dialogs.h"
#include "platform/os/win32/runtime_lookup.h"
#include "platform/os/win32/wide.h"
#include "shell/win32/runtime_loader.h"
#include "support/win_test.h"

namespace korvalix {
namespace {

namespace fs = std::filesystem;
using os::win32::find_webview2_runtime;

// A client id of this test alone, so an installed runtime (or another test) does not interfere.
constexpr const wchar_t* kClientId = L"{6B1F7C52-4C1D-4A57-9E0B-3F2D8C1A0E11}";
const std::wstring kUserKey = std::wstring(L"Software\\Microsoft\\EdgeUpdate\\Clients\\") + kClientId;
const std::wstring kMachineKey = std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\") + kClientId;

void set_sz(HKEY root, const std::wstring& key, REGSAM view, const wchar_t* name, const std::wstring& value) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(k);
}

fs::path place_client_dll(const fs::path& location, const std::wstring& version) {
  const fs::path dir = location / version / L"EBWebView" / L"x64";
  fs::create_directories(dir);
  wintest::write_file(dir / L"EmbeddedBrowserWebView.dll", "MZ");
  return dir / L"EmbeddedBrowserWebView.dll";
}

class RuntimeLookup : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    RegDeleteTreeW(HKEY_CURRENT_USER, kUserKey.c_str());
    HKEY clients = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients", 0,
                      KEY_ALL_ACCESS | KEY_WOW64_32KEY, &clients) == ERROR_SUCCESS) {
      RegDeleteTreeW(clients, kClientId);
      RegCloseKey(clients);
    }
  }
  wintest::TempDir dir_{L"korvalix runtime"};
  wintest::ScopedEnv id_{L"KORVALIX_WEBVIEW2_CLIENT_ID", kClientId};
};

TEST_F(RuntimeLookup, VersionRuleAndClientLibraryDecidePresence) {
  EXPECT_FALSE(find_webview2_runtime());
  EXPECT_FALSE(os::win32::webview2_runtime_present());
  const fs::path dll = place_client_dll(dir_.path(), L"120.0.2210.91");
  set_sz(HKEY_CURRENT_USER, kUserKey, 0, L"location", dir_.path().wstring());

  struct Case {
    const wchar_t* pv;
    bool present;
  };
  // A version whose folder has no client library does not count either.
  for (auto c : {Case{L"", false}, Case{L"0.0.0.0", false}, Case{L"121.0.0.1", false},
                 Case{L"120.0.2210.91", true}}) {
    SCOPED_TRACE(os::win32::narrow(c.pv));
    set_sz(HKEY_CURRENT_USER, kUserKey, 0, L"pv", c.pv);
    auto runtime = find_webview2_runtime();
    EXPECT_EQ(runtime.has_value(), c.present);
    EXPECT_EQ(os::win32::webview2_runtime_present(), c.present);
    if (runtime) {
      EXPECT_EQ(runtime->version, c.pv);
      EXPECT_TRUE(fs::equivalent(runtime->client_dll, dll));
    }
  }
}

TEST_F(RuntimeLookup, PerMachineRegistrationIsReadInTheThirtyTwoBitViewFirst) {
  const fs::path machine_dll = place_client_dll(dir_ / L"machine", L"130.0.1.1");
  const fs::path user_dll = place_client_dll(dir_ / L"user", L"125.0.1.1");
  set_sz(HKEY_CURRENT_USER, kUserKey, 0, L"pv", L"125.0.1.1");
  set_sz(HKEY_CURRENT_USER, kUserKey, 0, L"location", (dir_ / L"user").wstring());
  ASSERT_TRUE(find_webview2_runtime());
  EXPECT_TRUE(fs::equivalent(find_webview2_runtime()->client_dll, user_dll));

  // Written in the 64-bit view only: not the runtime's registration.
  HKEY k = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kMachineKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                      nullptr, &k, nullptr) != ERROR_SUCCESS)
    GTEST_SKIP() << "HKLM cannot be written here";
  RegCloseKey(k);
  set_sz(HKEY_LOCAL_MACHINE, kMachineKey, KEY_WOW64_64KEY, L"pv", L"130.0.1.1");
  set_sz(HKEY_LOCAL_MACHINE, kMachineKey, KEY_WOW64_64KEY, L"location", (dir_ / L"machine").wstring());
  EXPECT_TRUE(fs::equivalent(find_webview2_runtime()->client_dll, user_dll));
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kMachineKey.c_str());

  set_sz(HKEY_LOCAL_MACHINE, kMachineKey, KEY_WOW64_32KEY, L"pv", L"130.0.1.1");
  set_sz(HKEY_LOCAL_MACHINE, kMachineKey, KEY_WOW64_32KEY, L"location", (dir_ / L"machine").wstring());
  ASSERT_TRUE(find_webview2_runtime());
  EXPECT_EQ(find_webview2_runtime()->version, L"130.0.1.1");
  EXPECT_TRUE(fs::equivalent(find_webview2_runtime()->client_dll, machine_dll));
}

const std::wstring kPolicies = L"Software\\Policies\\Microsoft\\Edge\\WebView2\\";

// Real client ids and policy keys of this user, written by the tests below and removed after them.
class LoaderOverrides : public RuntimeLookup {
 protected:
  void SetUp() override {
    RuntimeLookup::SetUp();
    for (const wchar_t* name : {L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"WEBVIEW2_USER_DATA_FOLDER",
                                L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"WEBVIEW2_CHANNEL_SEARCH_KIND",
                                L"WEBVIEW2_RELEASE_CHANNELS", L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE"})
      if (!env_empty(name)) GTEST_SKIP() << "WebView2 overrides are set in this environment";
    if (find_webview2_runtime()) GTEST_SKIP() << "a WebView2 runtime is installed here";
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, (wintest::kEdgeUpdateClients + os::win32::widen(webview2_client_id(WebView2Channel::Beta))).c_str());
    RegDeleteTreeW(HKEY_CURRENT_USER, kPolicies.c_str());
    RuntimeLookup::TearDown();
  }
  static bool env_empty(const wchar_t* name) { return GetEnvironmentVariableW(name, nullptr, 0) == 0; }
};

TEST_F(LoaderOverrides, APreviewChannelAloneIsTheRuntime) {
  const fs::path dll = place_client_dll(dir_ / L"Edge Beta", L"131.0.2903.9");
  const std::wstring beta = wintest::kEdgeUpdateClients + os::win32::widen(webview2_client_id(WebView2Channel::Beta));
  set_sz(HKEY_CURRENT_USER, beta, 0, L"pv", L"131.0.2903.9");
  set_sz(HKEY_CURRENT_USER, beta, 0, L"location", (dir_ / L"Edge Beta").wstring());
  auto runtime = find_webview2_runtime();
  ASSERT_TRUE(runtime);
  EXPECT_TRUE(fs::equivalent(runtime->client_dll, dll));
  EXPECT_TRUE(os::win32::webview2_runtime_present());

  // The stable channel, once there, comes first; the search kind override turns the order round.
  const fs::path stable = place_client_dll(dir_.path(), L"130.0.1.1");
  set_sz(HKEY_CURRENT_USER, kUserKey, 0, L"pv", L"130.0.1.1");
  set_sz(HKEY_CURRENT_USER, kUserKey, 0, L"location", dir_.path().wstring());
  EXPECT_TRUE(fs::equivalent(find_webview2_runtime()->client_dll, stable));
  wintest::ScopedEnv least_stable(L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"1");
  EXPECT_TRUE(fs::equivalent(find_webview2_runtime()->client_dll, dll));
}

TEST_F(LoaderOverrides, BrowserFolderFromTheEnvironmentOrThisProgramsPolicy) {
  const fs::path fixed = dir_ / L"fixed runtime";
  fs::create_directories(fixed / L"EBWebView" / L"x64");
  wintest::write_file(fixed / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll", "MZ");
  {
    wintest::ScopedEnv folder(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", fixed.wstring());
    wintest::ScopedEnv arguments(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"--lang=tr");
    auto runtime = find_webview2_runtime();
    ASSERT_TRUE(runtime);
    EXPECT_TRUE(runtime->fixed_version);
    EXPECT_TRUE(fs::equivalent(runtime->client_dll, fixed / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll"));
    EXPECT_EQ(runtime->additional_browser_arguments, L"--lang=tr");
  }
  EXPECT_FALSE(find_webview2_runtime());

  // The administrators' value for this program's file name; one for another program is not read.
  set_sz(HKEY_CURRENT_USER, kPolicies + L"BrowserExecutableFolder", 0, L"other.exe", fixed.wstring());
  EXPECT_FALSE(find_webview2_runtime());
  set_sz(HKEY_CURRENT_USER, kPolicies + L"BrowserExecutableFolder", 0, L"korvalix_win_tests.exe", fixed.wstring());
  set_sz(HKEY_CURRENT_USER, kPolicies + L"UserDataFolder", 0, L"korvalix_win_tests.exe", (dir_ / L"profile").wstring());
  auto runtime = find_webview2_runtime();
  ASSERT_TRUE(runtime);
  EXPECT_TRUE(runtime->fixed_version);
  EXPECT_EQ(runtime->user_data_folder, dir_ / L"profile");
}

void set_value(HKEY root, const std::wstring& key, const wchar_t* name, DWORD type, const void* data, DWORD size) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(k, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(k);
}

// The administrators' values as the documentation has them stored: the channel search kind as a
// REG_DWORD, a folder as REG_EXPAND_SZ with an environment variable in it.
TEST_F(LoaderOverrides, PolicyValuesStoredAsNumbersOrExpandableTextAreRead) {
  const fs::path stable = place_client_dll(dir_.path(), L"130.0.1.1");
  set_sz(HKEY_CURRENT_USER, kUserKey, 0, L"pv", L"130.0.1.1");
  set_sz(HKEY_CURRENT_USER, kUserKey, 0, L"location", dir_.path().wstring());
  const fs::path beta_dll = place_client_dll(dir_ / L"Edge Beta", L"131.0.2903.9");
  const std::wstring beta = wintest::kEdgeUpdateClients + os::win32::widen(webview2_client_id(WebView2Channel::Beta));
  set_sz(HKEY_CURRENT_USER, beta, 0, L"pv", L"131.0.2903.9");
  set_sz(HKEY_CURRENT_USER, beta, 0, L"location", (dir_ / L"Edge Beta").wstring());
  ASSERT_TRUE(find_webview2_runtime());
  EXPECT_TRUE(fs::equivalent(find_webview2_runtime()->client_dll, stable));

  const DWORD least_stable_first = 1;
  set_value(HKEY_CURRENT_USER, kPolicies + L"ChannelSearchKind", L"korvalix_win_tests.exe", REG_DWORD,
            &least_stable_first, sizeof(least_stable_first));
  ASSERT_TRUE(find_webview2_runtime());
  EXPECT_TRUE(fs::equivalent(find_webview2_runtime()->client_dll, beta_dll)) << "the number 1 reverses the order";
  RegDeleteTreeW(HKEY_CURRENT_USER, kPolicies.c_str());

  const fs::path fixed = dir_ / L"fixed runtime";
  fs::create_directories(fixed / L"EBWebView" / L"x64");
  wintest::write_file(fixed / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll", "MZ");
  wintest::ScopedEnv base(L"KORVALIX_TEST_RUNTIMES", dir_.path().wstring());
  const std::wstring folder = L"%KORVALIX_TEST_RUNTIMES%\\fixed runtime";
  set_value(HKEY_CURRENT_USER, kPolicies + L"BrowserExecutableFolder", L"*", REG_EXPAND_SZ, folder.c_str(),
            static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  auto runtime = find_webview2_runtime();
  ASSERT_TRUE(runtime);
  EXPECT_TRUE(runtime->fixed_version);
  EXPECT_TRUE(fs::equivalent(runtime->client_dll, fixed / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll"));
}

TEST_F(LoaderOverrides, EnvironmentCreationIsTriedOnceMore) {
  // The stand-in runtime, registered under the test's id; its first creation fails as a runtime
  // replaced by an update does.
  const fs::path dlls = dir_ / L"Application" / L"120.0.2210.91" / L"EBWebView" / L"x64";
  fs::create_directories(dlls);
  fs::copy_file(fs::path(KORVALIX_BINARY_DIR) / "EmbeddedBrowserWebView.dll", dlls / os::win32::WEBVIEW2_CLIENT_DLL);
  set_sz(HKEY_CURRENT_USER, kUserKey, 0, L"pv", L"120.0.2210.91");
  set_sz(HKEY_CURRENT_USER, kUserKey, 0, L"location", (dir_ / L"Application").wstring());
  const fs::path log = dir_ / L"standin.log";
  const fs::path fail_once = dir_ / L"fail-once";
  wintest::ScopedEnv log_env(L"KORVALIX_STANDIN_LOG", log.wstring());
  wintest::ScopedEnv fail_env(L"KORVALIX_STANDIN_FAIL_ONCE", fail_once.wstring());
  auto count_environments = [&] {
    const std::string text = wintest::read_file(log).value_or("");
    std::size_t n = 0;
    for (std::size_t at = text.find("\"environment\""); at != std::string::npos; at = text.find("\"environment\"", at + 1)) ++n;
    return n;
  };

  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  wintest::write_file(fail_once, "");
  auto environment = win32::create_webview2_environment(dir_ / L"profile");
  EXPECT_TRUE(environment.has_value()) << environment.error();
  EXPECT_EQ(count_environments(), 2u);
  EXPECT_FALSE(fs::exists(fail_once));
  CoUninitialize();
}

}  // namespace
}  // namespace korvalix
