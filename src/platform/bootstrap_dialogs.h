#pragma once
// The runtime bootstrap's dialogs as every backend (task dialogs, GTK) shows them: the record the
// download worker and the progress dialog share, the texts and buttons, and what a tick or a click
// does.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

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

// Native dialogs of the bootstrap, modal, on the main thread.
class BootstrapDialogs {
 public:
  virtual ~BootstrapDialogs() = default;
  // Returns once the dialog has closed; false when it could not be shown.
  virtual bool show_progress(const std::shared_ptr<BootstrapProgress>& progress) = 0;
  // The pressed button's identifier; 0 when the dialog could not be shown.
  virtual int show_failure() = 0;
};

}  // namespace korvalix
