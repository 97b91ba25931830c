// The Windows shell: a frameless transparent Win32 window hosting a WebView2 controller, the page
// served from memory on the app's own origin, the single-instance guard and the folder dialog.
// Page messages come and go as WebView2 web messages; what they mean is the host core's
// (page_host.h).
// os.h comes first: windows.h defines macros that clash with some of its names.
#include "platform/os/os.h"

#include <windows.h>
#include <dwmapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <shobjidl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/os/win32/bootstrap_dialogs.h"
#include "platform/os/win32/wide.h"
#include "shell/page_host.h"
#include "shell/page_origin.h"
#include "shell/web_view_shell.h"
#include "shell/win32/browser_keys.h"
#include "shell/win32/com.h"
#include "shell/win32/instance_guard.h"
#include "shell/win32/runtime_loader.h"
#include "shell/window_placement.h"

namespace korvalix {

namespace {

namespace fs = std::filesystem;
using os::win32::narrow;
using os::win32::widen;
using win32::ComPtr;
using os::win32::TaskMemory;
using os::win32::text_of;
using win32::make_handler;

constexpr const wchar_t* MAIN_WINDOW_CLASS = L"KorvalixSetupWindow";

[[noreturn]] void fail_to_start(const std::string& why) {
  std::fprintf(stderr, "%s başlatılamadı: %s\n", std::string(PRODUCT_NAME).c_str(), why.c_str());
  std::fflush(stderr);
  std::abort();
}

std::string hr_text(HRESULT hr) { return os::win32::error_text(static_cast<std::uint32_t>(hr)); }

HICON app_icon(int size) {
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(APP_ICON_ID), IMAGE_ICON, size,
                                       size, size ? 0 : LR_DEFAULTSIZE));
}

// The folder dialog, on the calling thread (an apartment of its own).
std::optional<fs::path> show_folder_dialog(HWND owner, const std::wstring& title, const std::optional<fs::path>& start) {
  ComPtr<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                              reinterpret_cast<void**>(dialog.put()))))
    return std::nullopt;
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  dialog->SetTitle(title.c_str());
  if (start) {
    ComPtr<IShellItem> folder;
    if (SUCCEEDED(SHCreateItemFromParsingName(start->c_str(), nullptr, IID_IShellItem,
                                              reinterpret_cast<void**>(folder.put()))))
      dialog->SetFolder(folder.get());
  }
  if (FAILED(dialog->Show(owner))) return std::nullopt;  // cancelled or closed
  ComPtr<IShellItem> chosen;
  if (FAILED(dialog->GetResult(chosen.put()))) return std::nullopt;
  TaskMemory<wchar_t> path;
  if (FAILED(chosen->GetDisplayName(SIGDN_FILESYSPATH, path.put())) || !path) return std::nullopt;
  return fs::path(path.get());
}

struct WindowEntry final : HostedPage {
  explicit WindowEntry(const MainWindowConfig& c) : HostedPage(c.label), config(&c) {}

  void post_to_page(const std::string& message) override {
    if (webview) webview->PostWebMessageAsJson(widen(message).c_str());
  }

  void minimize() override { ShowWindow(hwnd, SW_MINIMIZE); }

  // The system's own move loop, as if the press had been on a caption.
  void start_drag() override {
    POINT cursor{};
    GetCursorPos(&cursor);
    ReleaseCapture();
    PostMessageW(hwnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
  }

  const MainWindowConfig* config;
  HWND hwnd = nullptr;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> webview;
  double zoom = 1.0;  // below 1 where the window had to shrink to fit the screen
};

class Win32Shell final : public WebViewShell, public std::enable_shared_from_this<Win32Shell> {
 public:
  Win32Shell(const AppContext& context, ShellHandlers handlers)
      : context_(context),
        handlers_(std::move(handlers)),
        host_(context, handlers_.command, [this](std::function<void()> fn) { return post(std::move(fn)); }) {}

  void set_guard(std::unique_ptr<win32::InstanceGuard> guard) { guard_ = std::move(guard); }
  void set_environment(ComPtr<ICoreWebView2Environment> environment) { environment_ = std::move(environment); }

  void emit(std::string_view event, std::string payload) override { host_.emit(event, std::move(payload)); }

  void request_exit() override {
    // Without the message loop there is nobody to ask: end here.
    if (!post([] { PostQuitMessage(0); })) {
      std::fflush(nullptr);
      std::_Exit(0);
    }
  }

  void when_drawn(std::function<void()> done) override { host_.when_drawn(std::move(done)); }

  std::optional<fs::path> pick_folder(std::string_view title, const std::optional<fs::path>& start) override {
    // The dialog's own thread waits here; the main thread must stay free for the window.
    if (GetCurrentThreadId() == main_thread_) return std::nullopt;
    const HWND owner = main_hwnd_.load();
    std::optional<fs::path> chosen;
    std::thread dialog([&] {
      const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
      chosen = show_folder_dialog(owner, widen(title), start);
      if (SUCCEEDED(com)) CoUninitialize();
    });
    dialog.join();
    return chosen;
  }

  bool focus_window(std::string_view label) override {
    WindowEntry* w = find_window(label);
    if (!w || !w->hwnd) return false;
    if (IsIconic(w->hwnd)) ShowWindow(w->hwnd, SW_RESTORE);
    ShowWindow(w->hwnd, SW_SHOW);
    SetForegroundWindow(w->hwnd);
    SetFocus(w->hwnd);
    return true;
  }

  int run() override {
    for (const MainWindowConfig& config : context_.windows)
      if (config.create_at_start) create_window(config);
    if (handlers_.ready) handlers_.ready(shared_from_this());
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    return 0;
  }

  // Runs `fn` on the main thread; calls from all threads run in the order they were posted.
  // False when the message loop cannot be reached.
  bool post(std::function<void()> fn) {
    queue_.push(std::move(fn));
    // Woken every time: a wake that failed once must not leave later closures waiting.
    return guard_ && PostMessageW(guard_->window(), win32::InstanceGuard::WM_RUN_POSTED, 0, 0);
  }

  void drain() { queue_.drain(); }

  void on_second_instance(const HandOver& h) {
    if (handlers_.second_instance) handlers_.second_instance(shared_from_this(), h.args, h.working_dir);
  }

 private:
  WindowEntry* find_window(std::string_view label) {
    for (auto& w : windows_)
      if (w->config->label == label) return w.get();
    return nullptr;
  }

  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_NCCREATE) {
      auto* w = static_cast<WindowEntry*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
    }
    auto* w = reinterpret_cast<WindowEntry*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    Win32Shell* self = instance_;
    if (!w || !self) return DefWindowProcW(hwnd, msg, wparam, lparam);
    switch (msg) {
      case WM_CLOSE:
        // The window itself never closes; the handler decides.
        guard_callback("kapatma isteği", [&] {
          if (self->handlers_.close_requested) self->handlers_.close_requested(self->shared_from_this());
        });
        return 0;
      case WM_SIZE:
        if (wparam != SIZE_MINIMIZED) self->fit_view(*w);
        return 0;
      case WM_MOVE:
        if (w->controller) w->controller->NotifyParentWindowPositionChanged();
        return 0;
      case WM_DPICHANGED: {
        // Any program can send this message, with any pointer in it: nothing it carries is used.
        // The window's own scale is the new one; the window is sized for it around its centre,
        // inside the work area of the monitor it is on now.
        RECT now{};
        GetWindowRect(hwnd, &now);
        apply_fit(*w, refit_window({now.left, now.top, now.right, now.bottom}, w->config->width, w->config->height,
                                   work_area_of(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST)),
                                   GetDpiForWindow(hwnd)));
        return 0;
      }
      case WM_SETFOCUS:
        if (w->controller) w->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        return 0;
      case WM_ERASEBKGND:
        return 1;  // no background of our own: the page's card is the only surface
      case WM_SYSCOMMAND:
        if ((wparam & 0xFFF0) == SC_MAXIMIZE || (wparam & 0xFFF0) == SC_SIZE) return 0;
        break;
      default:
        break;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
  }

  void fit_view(WindowEntry& w) {
    if (!w.controller) return;
    RECT r{};
    GetClientRect(w.hwnd, &r);
    w.controller->put_Bounds(r);
  }

  static ScreenRect work_area_of(HMONITOR monitor) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(monitor, &info);
    return {info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
  }

  static void move_to(HWND hwnd, const ScreenRect& r) {
    SetWindowPos(hwnd, nullptr, r.left, r.top, r.width(), r.height(), SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // The page keeps its layout on a screen too small for the window: the window shrinks to the work
  // area with its proportions and the page is zoomed out to match.
  static void apply_fit(WindowEntry& w, const WindowFit& fit) {
    w.zoom = fit.zoom;
    move_to(w.hwnd, fit.rect);
    if (w.controller) w.controller->put_ZoomFactor(w.zoom);
  }

  // At the logical size for its monitor's scale, inside that monitor's work area.
  static void place(WindowEntry& w) {
    const ScreenRect area = work_area_of(MonitorFromWindow(w.hwnd, MONITOR_DEFAULTTOPRIMARY));
    apply_fit(w, fit_window(w.config->width, w.config->height, w.config->centered, area, GetDpiForWindow(w.hwnd)));
  }

  // Per-pixel transparency: the composed window shows the page's alpha over what lies behind it.
  static void make_transparent(HWND hwnd) {
    HRGN empty = CreateRectRgn(0, 0, -1, -1);
    DWM_BLURBEHIND blur{};
    blur.dwFlags = DWM_BB_ENABLE | DWM_BB_BLURREGION;
    blur.fEnable = TRUE;
    blur.hRgnBlur = empty;
    DwmEnableBlurBehindWindow(hwnd, &blur);
    DeleteObject(empty);
  }

  void create_window(const MainWindowConfig& config) {
    auto entry = std::make_unique<WindowEntry>(config);
    const HINSTANCE instance = GetModuleHandleW(nullptr);

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &Win32Shell::window_proc;
    wc.hInstance = instance;
    wc.hIcon = app_icon(0);
    wc.hIconSm = app_icon(GetSystemMetrics(SM_CXSMICON));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = MAIN_WINDOW_CLASS;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
      fail_to_start("pencere sınıfı kaydedilemedi: " + os::win32::last_error_text());

    // No frame, no caption, no sizing border; the system menu and the minimize box keep the
    // taskbar's minimize, restore and close working.
    DWORD style = WS_POPUP | WS_SYSMENU | WS_CLIPCHILDREN;
    if (config.minimizable) style |= WS_MINIMIZEBOX;
    if (config.maximizable) style |= WS_MAXIMIZEBOX;
    if (config.resizable) style |= WS_THICKFRAME;
    const DWORD ex_style = config.skip_taskbar ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
    const std::wstring title = widen(config.title);
    HWND hwnd = CreateWindowExW(ex_style, MAIN_WINDOW_CLASS, title.c_str(), style, 0, 0, config.width, config.height,
                                nullptr, nullptr, instance, entry.get());
    if (!hwnd) fail_to_start("pencere açılamadı: " + os::win32::last_error_text());
    entry->hwnd = hwnd;
    place(*entry);
    if (config.transparent) make_transparent(hwnd);
    if (config.label == MAIN_WINDOW_LABEL) main_hwnd_ = hwnd;

    WindowEntry* w = entry.get();
    host_.add_page(*w);
    windows_.push_back(std::move(entry));
    const HRESULT started = environment_->CreateCoreWebView2Controller(
        hwnd, make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                  [this, w](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
                    if (FAILED(result) || !controller) fail_to_start("WebView2 görünümü oluşturulamadı: " + hr_text(result));
                    attach_view(*w, ComPtr<ICoreWebView2Controller>::share(controller));
                    return S_OK;
                  })
                  .get());
    if (FAILED(started)) fail_to_start("WebView2 görünümü oluşturulamadı: " + hr_text(started));

    if (config.visible) {
      ShowWindow(hwnd, config.focused ? SW_SHOW : SW_SHOWNOACTIVATE);
      if (config.focused) SetForegroundWindow(hwnd);
    }
  }

  void attach_view(WindowEntry& w, ComPtr<ICoreWebView2Controller> controller) {
    w.controller = controller;
    if (FAILED(controller->get_CoreWebView2(w.webview.put())) || !w.webview)
      fail_to_start("WebView2 görünümü boş döndü");
    if (w.config->transparent) {
      if (auto c2 = controller.as<ICoreWebView2Controller2>()) c2->put_DefaultBackgroundColor({0, 0, 0, 0});
    }
    // A link or file dropped onto the window goes nowhere.
    if (auto c4 = controller.as<ICoreWebView2Controller4>()) c4->put_AllowExternalDrop(FALSE);

    ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(w.webview->get_Settings(settings.put())) && settings) {
#ifdef KORVALIX_DEV_BUILD
      const BOOL developer = TRUE;
#else
      const BOOL developer = FALSE;
#endif
      // The browser's own tools only in a development build: DevTools, the default context menu and
      // the browser's keys (F5 and Ctrl+R reload, Ctrl+P prints, Ctrl+F finds, F12 opens DevTools).
      // Zoom by keys, wheel or pinch never: the page has a fixed size.
      settings->put_AreDevToolsEnabled(developer);
      settings->put_AreDefaultContextMenusEnabled(developer);
      auto s3 = settings.as<ICoreWebView2Settings3>();
      if (!(s3 && SUCCEEDED(s3->put_AreBrowserAcceleratorKeysEnabled(developer))) && !developer)
        block_browser_keys(*controller.get());
      if (auto s5 = settings.as<ICoreWebView2Settings5>()) s5->put_IsPinchZoomEnabled(FALSE);
      settings->put_IsZoomControlEnabled(FALSE);
      settings->put_IsStatusBarEnabled(FALSE);
      settings->put_IsWebMessageEnabled(TRUE);
      settings->put_AreHostObjectsAllowed(FALSE);
      settings->put_IsScriptEnabled(TRUE);
    }

    ICoreWebView2* view = w.webview.get();
    EventRegistrationToken token{};
    view->AddWebResourceRequestedFilter(widen(page_address("*")).c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    view->add_WebResourceRequested(
        make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) { return serve(args); })
            .get(),
        &token);
    for (std::string_view script : embedded_shell_scripts())
      view->AddScriptToExecuteOnDocumentCreated(widen(script).c_str(), nullptr);
    view->add_WebMessageReceived(
        make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
            [this, &w](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
              // The sender as the engine reports it, never as the message claims.
              TaskMemory<wchar_t> source;
              TaskMemory<wchar_t> json;
              if (SUCCEEDED(args->get_Source(source.put())) && SUCCEEDED(args->get_WebMessageAsJson(json.put())))
                host_.message_received(w, narrow(text_of(json)), narrow(text_of(source)), shared_from_this());
              return S_OK;
            })
            .get(),
        &token);
    // The window shows the program's own pages only, in every frame; a refused navigation leaves
    // the page (or the frame) as it was.
    const auto navigation_rule = make_handler<ICoreWebView2NavigationStartingEventHandler>(
        [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
          TaskMemory<wchar_t> uri;
          if (FAILED(args->get_Uri(uri.put())) || !host_.navigation_allowed(narrow(text_of(uri)))) args->put_Cancel(TRUE);
          return S_OK;
        });
    view->add_NavigationStarting(navigation_rule.get(), &token);
    view->add_FrameNavigationStarting(navigation_rule.get(), &token);
    view->add_NewWindowRequested(make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
                                     [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                                       args->put_Handled(TRUE);  // and no window is given
                                       TaskMemory<wchar_t> uri;
                                       if (SUCCEEDED(args->get_Uri(uri.put()))) host_.new_window_refused(narrow(text_of(uri)));
                                       return S_OK;
                                     })
                                     .get(),
                                 &token);
    view->add_ContentLoading(make_handler<ICoreWebView2ContentLoadingEventHandler>(
                                 [this, &w](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
                                   host_.document_started(w);
                                   return S_OK;
                                 })
                                 .get(),
                             &token);

    view->add_ProcessFailed(make_handler<ICoreWebView2ProcessFailedEventHandler>(
                                [this, &w](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                                  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                                  if (SUCCEEDED(args->get_ProcessFailedKind(&kind))) on_process_failed(w, kind);
                                  return S_OK;
                                })
                                .get(),
                            &token);

    fit_view(w);
    if (w.zoom != 1.0) controller->put_ZoomFactor(w.zoom);
    controller->put_IsVisible(TRUE);
    const std::wstring start = widen(page_address(w.config->page));
    if (FAILED(view->Navigate(start.c_str()))) fail_to_start("sayfa açılamadı");
    if (w.config->focused) controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }

  // A runtime without the settings switch still raises every key press bound for the browser: the
  // browser's own keys are marked handled there, so it never acts on them.
  static void block_browser_keys(ICoreWebView2Controller& controller) {
    EventRegistrationToken token{};
    controller.add_AcceleratorKeyPressed(
        make_handler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
            [](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
              COREWEBVIEW2_KEY_EVENT_KIND kind{};
              UINT key = 0;
              if (!args || FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key))) return S_OK;
              if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN && kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN)
                return S_OK;
              const bool ctrl = GetKeyState(VK_CONTROL) < 0;
              const bool shift = GetKeyState(VK_SHIFT) < 0;
              const bool alt = kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN || GetKeyState(VK_MENU) < 0;
              if (win32::is_browser_key(key, ctrl, shift, alt)) args->put_Handled(TRUE);
              return S_OK;
            })
            .get(),
        &token);
  }

  // WebView2.idl, COREWEBVIEW2_PROCESS_FAILED_KIND: a failed render process leaves an error page
  // ("use the Reload method"): the page comes back and asks for its state again. After the browser
  // process the web view is closed for good: the window goes and a native dialog says why.
  // Other processes (GPU, utility, frames) are restarted by the runtime itself.
  void on_process_failed(WindowEntry& w, COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
        kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
      std::fputs("[kurulum] WebView2 sayfa süreci durdu, sayfa yeniden yükleniyor\n", stderr);
      host_.document_started(w);
      if (w.webview) w.webview->Reload();
      return;
    }
    if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) return;
    std::fputs("[kurulum] WebView2 tarayıcı süreci sona erdi\n", stderr);
    std::fflush(stderr);
    ShowWindow(w.hwnd, SW_HIDE);
    os::win32::show_web_view_ended_dialog();
    std::abort();
  }

  HRESULT serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    TaskMemory<wchar_t> uri;
    if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(uri.put()))) return S_OK;
    const PageResponse file = host_.page_response(narrow(text_of(uri)));
    std::string headers;
    ComPtr<IStream> stream;
    if (file.status == 200) {
      headers = "Content-Type: " + file.content_type;
      if (!file.policy.empty()) headers += "\r\nContent-Security-Policy: " + file.policy;
      stream = ComPtr<IStream>::attach(
          SHCreateMemStream(reinterpret_cast<const BYTE*>(file.body.data()), static_cast<UINT>(file.body.size())));
    }
    ComPtr<ICoreWebView2WebResourceResponse> response;
    if (SUCCEEDED(environment_->CreateWebResourceResponse(stream.get(), file.status,
                                                          file.status == 200 ? L"OK" : L"Not Found",
                                                          widen(headers).c_str(), response.put())))
      args->put_Response(response.get());
    return S_OK;
  }

 public:
  // The window procedure has no other way back to the shell; there is one shell per process.
  static inline Win32Shell* instance_ = nullptr;

 private:
  const AppContext& context_;
  ShellHandlers handlers_;
  std::unique_ptr<win32::InstanceGuard> guard_;
  ComPtr<ICoreWebView2Environment> environment_;
  std::vector<std::unique_ptr<WindowEntry>> windows_;
  std::atomic<HWND> main_hwnd_{nullptr};
  const DWORD main_thread_ = GetCurrentThreadId();
  MainQueue queue_;
  PageHost host_;
};

std::wstring current_dir() {
  const DWORD n = GetCurrentDirectoryW(0, nullptr);
  std::wstring dir(n, L'\0');
  const DWORD written = GetCurrentDirectoryW(n, dir.data());
  dir.resize(written < n ? written : 0);
  return dir;
}

// %LOCALAPPDATA%\app.korvalix.setup: the web view's data never lies beside the program, where it
// would keep an install folder from being removed.
std::expected<fs::path, std::string> user_data_folder(const AppContext& context) {
  TaskMemory<wchar_t> base;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, base.put());
  if (FAILED(hr) || !base) return std::unexpected("yerel uygulama verisi klasörü bulunamadı: " + hr_text(hr));
  return fs::path(base.get()) / widen(context.identifier);
}

}  // namespace

std::expected<ShellBuild, std::string> build_shell(const AppContext& context, ShellHandlers handlers,
                                                   std::vector<std::string> args) {
  auto shell = std::make_shared<Win32Shell>(context, std::move(handlers));
  Win32Shell::instance_ = shell.get();
  std::weak_ptr<Win32Shell> weak = shell;
  win32::GuardOutcome guard = win32::take_instance_guard(
      widen(context.identifier), HandOver{narrow(current_dir()), std::move(args)},
      [weak](const HandOver& h) {
        if (auto s = weak.lock()) s->on_second_instance(h);
      },
      [weak] {
        if (auto s = weak.lock()) s->drain();
      });
  if (!guard.guard) {
    Win32Shell::instance_ = nullptr;
    if (guard.error.empty()) return HandedOver{};
    return std::unexpected(guard.error);
  }
  shell->set_guard(std::move(guard.guard));

  auto folder = user_data_folder(context);
  if (!folder) return std::unexpected(folder.error());
  auto environment = win32::create_webview2_environment(*folder);
  if (!environment) return std::unexpected(environment.error());
  shell->set_environment(std::move(*environment));
  return ShellBuild{std::shared_ptr<WebViewShell>(shell)};
}

}  // namespace korvalix
