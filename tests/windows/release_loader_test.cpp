// A release build can never be pointed at the stand-in runtime: its loader reads no client id from the
// environment, so a runtime registered under an id of its own stays out of its reach, while this
// (development) suite's lookup finds it through KORVALIX_WEBVIEW2_CLIENT_ID.
#include "platform/os/os.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <sstream>

#include "platform/os/win32/runtime_lookup.h"
#include "platform/os/win32/wide.h"
#include "support/win_test.h"

namespace korvalix {
namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* kStandInId = L"{0D1E5C1A-57A2-4D1E-9B3A-4B0C5A11E2E5}";

void register_runtime(const std::wstring& id, const fs::path& location) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (wintest::kEdgeUpdateClients + id).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k,
                            nullptr),
            ERROR_SUCCESS);
  for (auto [name, value] : {std::pair<const wchar_t*, std::wstring>{L"pv", L"120.0.2210.91"}, {L"location", location.wstring()}})
    RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(k);
}

// The release-built loader's report: client_id, runtime (the client library or "none"), environment.
std::map<std::string, std::string> run_release_loader(const wintest::TempDir& dir) {
  const fs::path out = dir / L"release-loader.txt";
  fs::remove(out);
  const fs::path exe = wintest::fixture(L"korvalix_release_loader.exe");
  std::wstring line = L"\"" + exe.wstring() + L"\" \"" + out.wstring() + L"\" \"" + (dir / L"profile").wstring() + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  std::map<std::string, std::string> report;
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    ADD_FAILURE() << "cannot start " << os::win32::path_text(exe);
    return report;
  }
  const bool ended = WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_TRUE(ended);
  std::istringstream in(wintest::read_file(out).value_or(""));
  for (std::string l; std::getline(in, l);)
    if (auto eq = l.find('='); eq != std::string::npos) report[l.substr(0, eq)] = l.substr(eq + 1);
  return report;
}

class ReleaseLoader : public ::testing::Test {
 protected:
  static bool runtime_registered() {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (wintest::kEdgeUpdateClients + os::win32::WEBVIEW2_CLIENT_ID).c_str(), 0,
                      KEY_QUERY_VALUE | KEY_WOW64_32KEY, &k) == ERROR_SUCCESS) {
      RegCloseKey(k);
      return true;
    }
    return wintest::key_exists(wintest::kEdgeUpdateClients + os::win32::WEBVIEW2_CLIENT_ID);
  }
  void SetUp() override {
    if (runtime_registered())
      GTEST_SKIP() << "a WebView2 runtime is installed here; its registration is left alone";
    // The stand-in runtime, registered per user the way the runtime is, under its own id.
    const fs::path dlls = dir_ / L"Application" / L"120.0.2210.91" / L"EBWebView" / L"x64";
    fs::create_directories(dlls);
    fs::copy_file(fs::path(KORVALIX_BINARY_DIR) / "EmbeddedBrowserWebView.dll", dlls / os::win32::WEBVIEW2_CLIENT_DLL);
    dll_ = dlls / os::win32::WEBVIEW2_CLIENT_DLL;
    register_runtime(kStandInId, dir_ / L"Application");
  }
  void TearDown() override {
    if (dll_.empty()) return;  // skipped: nothing of ours to remove
    RegDeleteTreeW(HKEY_CURRENT_USER, (wintest::kEdgeUpdateClients + kStandInId).c_str());
    RegDeleteTreeW(HKEY_CURRENT_USER, (wintest::kEdgeUpdateClients + os::win32::WEBVIEW2_CLIENT_ID).c_str());
  }
  wintest::TempDir dir_{L"korvalix release loader"};
  wintest::ScopedEnv id_{L"KORVALIX_WEBVIEW2_CLIENT_ID", kStandInId};
  fs::path dll_;
};

TEST_F(ReleaseLoader, LooksForTheRuntimesOwnIdOnly) {
  // The development lookup follows the variable to the stand-in.
  const auto dev = os::win32::find_webview2_runtime();
  ASSERT_TRUE(dev);
  EXPECT_TRUE(fs::equivalent(dev->client_dll, dll_));

  auto report = run_release_loader(dir_);
  EXPECT_EQ(report["client_id"], os::win32::narrow(os::win32::WEBVIEW2_CLIENT_ID));
  EXPECT_EQ(report["runtime"], "none");
  EXPECT_EQ(report["environment"], "WebView2 çalışma zamanı bulunamadı");

  // Registered under the runtime's own id, the same library is found and started by the release loader:
  // the id alone kept it away.
  register_runtime(os::win32::WEBVIEW2_CLIENT_ID, dir_ / L"Application");
  report = run_release_loader(dir_);
  ASSERT_NE(report["runtime"], "none");
  EXPECT_TRUE(fs::equivalent(os::win32::widen(report["runtime"]), dll_)) << report["runtime"];
  EXPECT_EQ(report["environment"], "created");
}

}  // namespace
}  // namespace korvalix
