#pragma once
// Installs the WebView2 runtime at start-up when it is missing: the retry loop behind the
// native progress and failure dialogs, the record the worker and the dialog share, the
// bootstrapper download and its silent run.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "http_client.h"
#include "net.h"

namespace korvalix {

enum class BootstrapPhase : std::uint8_t { Downloading = 0, Installing = 1, Done = 2, Failed = 3 };

// One attempt's shared record. Only atomics: the worker thread and the dialog on the main
// thread never lock anything.
struct BootstrapProgress {
  std::atomic<std::uint64_t> downloaded{0};
  std::atomic<std::uint64_t> total{0};  // 0: the response announced no length
  std::atomic<BootstrapPhase> phase{BootstrapPhase::Downloading};
  std::atomic<bool> cancel_requested{false};
  std::atomic<bool> close_sent{false};
  std::atomic<bool> marquee_on{false};
};

inline constexpr std::size_t MAX_BOOTSTRAP_REDIRECTS = 10;

inline constexpr int CANCEL_BUTTON_ID = 100;
inline constexpr int RETRY_BUTTON_ID = 101;
inline constexpr int APP_ICON_ID = 32512;

inline constexpr std::string_view BOOTSTRAP_DIALOG_TITLE = "Korvalix Kurulum";
inline constexpr std::string_view BOOTSTRAP_PROGRESS_INSTRUCTION = "Gerekli bileşen kuruluyor";
inline constexpr std::string_view BOOTSTRAP_PROGRESS_CONTENT =
    "Microsoft Edge WebView2 Çalışma Zamanı indiriliyor. Bu yalnız bir kez yapılır; ardından "
    "kurulum devam eder.";
inline constexpr std::string_view BOOTSTRAP_FAILURE_INSTRUCTION = "Bileşen kurulamadı";
inline constexpr std::string_view BOOTSTRAP_FAILURE_CONTENT =
    "WebView2 kurulamadı. İnternet bağlantını denetleyip tekrar dene.";
inline constexpr std::string_view CANCEL_BUTTON_TEXT = "İptal";
inline constexpr std::string_view RETRY_BUTTON_TEXT = "Tekrar dene";

inline constexpr std::string_view BOOTSTRAPPER_FILE_NAME = "MicrosoftEdgeWebview2Setup.exe";
inline constexpr std::string_view BOOTSTRAPPER_ARGS = "/silent /install";

// ---- The progress dialog's behaviour, shared by every dialog backend ----

// What a timer tick may do to the progress dialog.
class ProgressDialogControl {
 public:
  virtual ~ProgressDialogControl() = default;
  virtual void set_progress_percent(unsigned percent) = 0;  // range 0..100
  virtual void start_marquee() = 0;  // switch the bar to marquee style, then start it
  virtual void click_cancel() = 0;   // press CANCEL_BUTTON_ID, which closes the dialog
};

// min(downloaded, total) * 100 / total, rounded down; 0 when total is 0.
unsigned bootstrap_percent(std::uint64_t downloaded, std::uint64_t total);

// Any button (also Esc or the close box): a cancel unless the dialog is closing itself.
// The dialog then closes.
void progress_dialog_button_clicked(BootstrapProgress& progress);

// About every 200 ms while the progress dialog is open.
void progress_dialog_timer_tick(BootstrapProgress& progress, ProgressDialogControl& dialog);

// ---- The loop ----

// Native dialogs of the bootstrap, modal, on the main thread.
class BootstrapDialogs {
 public:
  virtual ~BootstrapDialogs() = default;
  // Returns once the dialog has closed; false when it could not be shown.
  virtual bool show_progress(const std::shared_ptr<BootstrapProgress>& progress) = 0;
  // The pressed button's identifier; 0 when the dialog could not be shown.
  virtual int show_failure() = 0;
};

using RuntimeCheck = std::function<bool()>;
using BootstrapWorker = std::function<void(std::shared_ptr<BootstrapProgress>)>;

// True when the runtime is present (at once, or after a bootstrap); false when the user
// cancelled or gave up. A worker left running after a cancel keeps its own reference.
bool ensure_webview2_runtime(const RuntimeCheck& runtime_present, const BootstrapWorker& worker,
                             BootstrapDialogs& dialogs);

// Start-up's form: the system's runtime check, the real worker and the native dialogs. Each
// OS's dialog backend defines it.
bool ensure_webview2_runtime();

// ---- Address rules of the bootstrapper download ----

// An https address whose host is MICROSOFT_DOMAIN or a subdomain of it.
bool is_microsoft_https_url(std::string_view url);

// Follows redirects that stay on Microsoft's https addresses; the redirect response that
// finds MAX_BOOTSTRAP_REDIRECTS visited addresses ends the request.
RedirectAction webview2_redirect_policy(const RedirectAttempt& attempt);

// ---- The worker: download and silent run ----

// The bootstrapper's own client: https only, 15 s connect, 30 s read, no user agent,
// webview2_redirect_policy; trust and proxies from the environment.
HttpSettings bootstrapper_client_settings();

// Downloads `url` (normally WEBVIEW2_BOOTSTRAPPER_URL) into `file`, counting into
// `progress`. The error is a text for the log only.
std::expected<void, std::string> download_webview2_bootstrapper(BootstrapProgress& progress,
                                                                const std::filesystem::path& file,
                                                                std::string_view url);

// The worker thread's body: download into the system temporary folder's
// "Korvalix-Setup", run it silently, delete it. Its last write is the final phase.
void run_webview2_bootstrap(std::shared_ptr<BootstrapProgress> progress);

// The same with the temporary folder and the address given.
void run_webview2_bootstrap(const std::shared_ptr<BootstrapProgress>& progress,
                            const std::filesystem::path& temp_dir, std::string_view url);

}  // namespace korvalix
