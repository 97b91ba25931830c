#pragma once
// The Windows side of the WebView2 bootstrap: the two task dialogs and the runtime check.
#include <string>

#include "platform/bootstrap_dialogs.h"

namespace korvalix::os::win32 {

// Task dialogs (common controls 6), modal, on the calling thread.
class TaskDialogBootstrapDialogs final : public BootstrapDialogs {
 public:
  bool show_progress(const std::shared_ptr<BootstrapProgress>& progress) override;
  int show_failure() override;
};

// The runtime check: our loader finds an installed runtime (find_webview2_runtime).
bool webview2_runtime_present();

// The web view's browser process ended while the window was open: says so, modal, until closed.
void show_web_view_ended_dialog();

}  // namespace korvalix::os::win32
