// os.h comes first: windows.h defines macros that clash with some of its names.
#include "platform/os/os.h"

#include "shell/win32/runtime_loader.h"

#include <fmt/format.h>

#include <optional>

#include "platform/os/win32/runtime_lookup.h"
#include "platform/os/win32/wide.h"

namespace korvalix::win32 {

namespace {

// The client library's creation function (the one the official loader calls); runtime_type 1
// names a fixed version from a browser executable folder, 0 an installed channel.
using CreateEnvironmentFn = HRESULT(STDMETHODCALLTYPE*)(bool check_running_instance, int runtime_type,
                                                        PCWSTR user_data_folder, IUnknown* environment_options,
                                                        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
constexpr const char* CREATE_EXPORT = "CreateWebViewEnvironmentWithOptionsInternal";

std::string hresult_text(HRESULT hr) {
  return fmt::format("0x{:08X} {}", static_cast<std::uint32_t>(hr), os::win32::error_text(static_cast<std::uint32_t>(hr)));
}

HRESULT copy_out(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!*out) return E_OUTOFMEMORY;
  std::copy(text.c_str(), text.c_str() + text.size() + 1, *out);
  return S_OK;
}

// The environment options the runtime reads: only the additional browser arguments an override asks
// for are set (WebView2.idl, CreateCoreWebView2EnvironmentWithOptions: "appended to" ours, none).
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
 public:
  explicit EnvironmentOptions(std::wstring arguments) : arguments_(std::move(arguments)) {}
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* v) override { return copy_out(arguments_, v); }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR v) override {
    arguments_ = v ? v : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* v) override { return copy_out(language_, v); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR v) override {
    language_ = v ? v : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* v) override { return copy_out(target_, v); }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR v) override {
    target_ = v ? v : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* v) override {
    if (!v) return E_POINTER;
    *v = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }

 private:
  std::wstring arguments_, language_, target_;
};

// One lookup, load and creation. `retry` is set when trying once more may help.
std::expected<ComPtr<ICoreWebView2Environment>, std::string> create_once(const std::filesystem::path& user_data_folder,
                                                                         bool& retry) {
  retry = false;
  const std::optional<os::win32::WebView2Runtime> runtime = os::win32::find_webview2_runtime();
  if (!runtime) return std::unexpected(std::string("WebView2 çalışma zamanı bulunamadı"));
  const std::string dll_text = os::win32::path_text(runtime->client_dll);

  // The library stays loaded for the rest of the process: the environment lives in it. Loaded by its
  // full path; what it needs comes from its own folder and System32, never from beside the program.
  HMODULE library = LoadLibraryExW(runtime->client_dll.c_str(), nullptr,
                                   LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!library) return std::unexpected(fmt::format("{} yüklenemedi: {}", dll_text, os::win32::last_error_text()));
  auto create = reinterpret_cast<CreateEnvironmentFn>(reinterpret_cast<void*>(GetProcAddress(library, CREATE_EXPORT)));
  if (!create) return std::unexpected(fmt::format("{} içinde {} yok", dll_text, CREATE_EXPORT));

  struct Outcome {
    bool done = false;
    HRESULT result = E_FAIL;
    ComPtr<ICoreWebView2Environment> environment;
  };
  auto outcome = std::make_shared<Outcome>();
  auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [outcome](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
        outcome->done = true;
        outcome->result = result;
        outcome->environment = ComPtr<ICoreWebView2Environment>::share(environment);
        return S_OK;
      });
  ComPtr<ICoreWebView2EnvironmentOptions> options;
  if (!runtime->additional_browser_arguments.empty())
    options = ComPtr<ICoreWebView2EnvironmentOptions>::attach(new EnvironmentOptions(runtime->additional_browser_arguments));
  const std::filesystem::path& folder = runtime->user_data_folder ? *runtime->user_data_folder : user_data_folder;
  const HRESULT started =
      create(true, runtime->fixed_version ? 1 : 0, folder.c_str(), options.get(), handler.get());
  retry = true;
  if (FAILED(started)) return std::unexpected("WebView2 ortamı oluşturulamadı: " + hresult_text(started));

  // The runtime answers through this thread's message queue.
  const ULONGLONG deadline =
      GetTickCount64() + static_cast<ULONGLONG>(std::chrono::milliseconds(ENVIRONMENT_TIMEOUT).count());
  while (!outcome->done) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) {
      retry = false;
      return std::unexpected(std::string("WebView2 ortamı zamanında oluşturulmadı"));
    }
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(deadline - now), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG msg;
    while (!outcome->done && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        retry = false;
        return std::unexpected(std::string("WebView2 ortamı beklenirken çıkış istendi"));
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  if (FAILED(outcome->result)) return std::unexpected("WebView2 ortamı oluşturulamadı: " + hresult_text(outcome->result));
  if (!outcome->environment) return std::unexpected(std::string("WebView2 ortamı boş döndü"));
  return outcome->environment;
}

}  // namespace

std::expected<ComPtr<ICoreWebView2Environment>, std::string> create_webview2_environment(
    const std::filesystem::path& user_data_folder) {
  // A runtime that was updated or removed between the lookup and its start fails the creation
  // (WebView2.idl, CreateCoreWebView2EnvironmentWithOptions: ERROR_PRODUCT_UNINSTALLED); a fresh
  // lookup finds what is installed now. Once: a runtime that cannot start fails again.
  bool retry = false;
  auto environment = create_once(user_data_folder, retry);
  if (!environment && retry) environment = create_once(user_data_folder, retry);
  return environment;
}

}  // namespace korvalix::win32
