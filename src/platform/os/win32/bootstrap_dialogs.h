#pragma once
// The Windows side of the WebView2 bootstrap: the two task dialogs and the runtime check through
// the runtime's documented registry registration (in place of the WebView2 loader, whose SDK this
// build does not have).
#include <string>

#include "webview2.h"

namespace korvalix::os::win32 {

// Task dialogs (common controls 6), modal, on the calling thread.
class TaskDialogBootstrapDialogs final : public BootstrapDialogs {
 public:
  bool show_progress(const std::shared_ptr<BootstrapProgress>& progress) override;
  int show_failure() override;
};

// The installed runtime's version text as registered (per machine or per user), when it is
// registered with a real version.
std::optional<std::string> registered_webview2_version();

// The runtime check: true when a runtime is registered.
bool webview2_runtime_present();

}  // namespace korvalix::os::win32
