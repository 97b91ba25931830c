#include "platform/os/win32/bootstrap_dialogs.h"

#include <windows.h>
#include <commctrl.h>

#include <span>

#include "platform/os/win32/runtime_lookup.h"
#include "platform/os/win32/wide.h"

namespace korvalix::os::win32 {

namespace {

constexpr TASKDIALOG_FLAGS PROGRESS_FLAGS = TDF_ALLOW_DIALOG_CANCELLATION | TDF_SHOW_PROGRESS_BAR | TDF_CALLBACK_TIMER;
constexpr TASKDIALOG_FLAGS FAILURE_FLAGS = TDF_ALLOW_DIALOG_CANCELLATION;
static_assert(PROGRESS_FLAGS == 0x0A08 && FAILURE_FLAGS == 0x0008);

// WM_SETICON does not take the icon over, so each dialog loading its own would leave one behind
// per dialog: the process keeps one pair, in the sizes the system wants for each use.
struct DialogIcons {
  HICON small_icon;
  HICON big_icon;
};

HICON load_app_icon(int size_metric) {
  const int size = GetSystemMetrics(size_metric);
  return static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(APP_ICON_ID), IMAGE_ICON, size, size, 0));
}

const DialogIcons& dialog_icons() {
  static const DialogIcons icons{load_app_icon(SM_CXSMICON), load_app_icon(SM_CXICON)};
  return icons;
}

void set_dialog_icon(HWND dialog) {
  const DialogIcons& icons = dialog_icons();
  if (icons.small_icon) SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icons.small_icon));
  if (icons.big_icon) SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icons.big_icon));
}

class DialogControl final : public ProgressDialogControl {
 public:
  explicit DialogControl(HWND dialog) : dialog_(dialog) {}
  void set_progress_percent(unsigned percent) override {
    SendMessageW(dialog_, TDM_SET_PROGRESS_BAR_POS, percent, 0);
  }
  void start_marquee() override {
    SendMessageW(dialog_, TDM_SET_MARQUEE_PROGRESS_BAR, TRUE, 0);
    SendMessageW(dialog_, TDM_SET_PROGRESS_BAR_MARQUEE, TRUE, 0);
  }
  void click_cancel() override { SendMessageW(dialog_, TDM_CLICK_BUTTON, CANCEL_BUTTON_ID, 0); }

 private:
  HWND dialog_;
};

HRESULT CALLBACK progress_dialog_callback(HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR data) {
  auto& progress = *reinterpret_cast<BootstrapProgress*>(data);
  switch (notification) {
    case TDN_CREATED: set_dialog_icon(dialog); break;
    case TDN_BUTTON_CLICKED: progress_dialog_button_clicked(progress); break;
    case TDN_TIMER: {
      DialogControl control(dialog);
      progress_dialog_timer_tick(progress, control);
      break;
    }
    default: break;
  }
  return S_OK;  // also for clicks: the dialog closes
}

HRESULT CALLBACK failure_dialog_callback(HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR) {
  if (notification == TDN_CREATED) set_dialog_icon(dialog);
  return S_OK;
}

struct DialogTexts {
  std::wstring title = widen(BOOTSTRAP_DIALOG_TITLE);
  std::wstring instruction;
  std::wstring content;
  std::wstring cancel = widen(CANCEL_BUTTON_TEXT);
  std::wstring retry = widen(RETRY_BUTTON_TEXT);
};

TASKDIALOGCONFIG base_config(const DialogTexts& texts) {
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.hwndParent = nullptr;
  config.hInstance = nullptr;
  config.dwCommonButtons = 0;
  config.pszWindowTitle = texts.title.c_str();
  config.pszMainIcon = nullptr;
  config.pszMainInstruction = texts.instruction.c_str();
  config.pszContent = texts.content.c_str();
  config.cxWidth = 0;
  return config;
}

}  // namespace

bool TaskDialogBootstrapDialogs::show_progress(const std::shared_ptr<BootstrapProgress>& progress) {
  DialogTexts texts;
  texts.instruction = widen(BOOTSTRAP_PROGRESS_INSTRUCTION);
  texts.content = widen(BOOTSTRAP_PROGRESS_CONTENT);
  const TASKDIALOG_BUTTON buttons[] = {{CANCEL_BUTTON_ID, texts.cancel.c_str()}};
  TASKDIALOGCONFIG config = base_config(texts);
  config.dwFlags = PROGRESS_FLAGS;
  config.cButtons = 1;
  config.pButtons = buttons;
  config.nDefaultButton = CANCEL_BUTTON_ID;
  config.pfCallback = progress_dialog_callback;
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(progress.get());
  return SUCCEEDED(TaskDialogIndirect(&config, nullptr, nullptr, nullptr));
}

// A dialog of texts and buttons without progress; the pressed button, 0 when it cannot be shown.
int show_buttons_dialog(const DialogTexts& texts, std::span<const TASKDIALOG_BUTTON> buttons, int default_button) {
  TASKDIALOGCONFIG config = base_config(texts);
  config.dwFlags = FAILURE_FLAGS;
  config.cButtons = static_cast<UINT>(buttons.size());
  config.pButtons = buttons.data();
  config.nDefaultButton = default_button;
  config.pfCallback = failure_dialog_callback;
  int pressed = 0;
  if (FAILED(TaskDialogIndirect(&config, &pressed, nullptr, nullptr))) return 0;
  return pressed;
}

int TaskDialogBootstrapDialogs::show_failure() {
  DialogTexts texts;
  texts.instruction = widen(BOOTSTRAP_FAILURE_INSTRUCTION);
  texts.content = widen(BOOTSTRAP_FAILURE_CONTENT);
  const TASKDIALOG_BUTTON buttons[] = {{RETRY_BUTTON_ID, texts.retry.c_str()}, {CANCEL_BUTTON_ID, texts.cancel.c_str()}};
  return show_buttons_dialog(texts, buttons, RETRY_BUTTON_ID);
}

bool webview2_runtime_present() { return find_webview2_runtime().has_value(); }

void show_web_view_ended_dialog() {
  DialogTexts texts;
  texts.instruction = L"Kurulum penceresi kapandı";
  texts.content =
      L"Pencereyi gösteren Microsoft Edge WebView2 bileşeni beklenmedik biçimde kapandı. Kurulumu yeniden "
      L"başlatıp tekrar dene.";
  const std::wstring close = L"Kapat";
  const TASKDIALOG_BUTTON buttons[] = {{CANCEL_BUTTON_ID, close.c_str()}};
  show_buttons_dialog(texts, buttons, CANCEL_BUTTON_ID);
}

}  // namespace korvalix::os::win32
