// The runtime lookup our loader and the start-up check share: EdgeUpdate client registrations per
// machine (32-bit view) and per user, the version rule, the folder layout of the client library.
#include "platform/os/os.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/os/win32/bootstrap_dialogs.h"
#include "platform/os/win32/webview2_runtime.h"
#include "platform/os/win32/wide.h"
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

}  // namespace
}  // namespace korvalix
