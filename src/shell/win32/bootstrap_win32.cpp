// The bootstrap as start-up runs it on Windows: our loader's runtime lookup as the check, the task
// dialogs, the real worker.
#include "platform/os/os.h"

#include "platform/os/win32/bootstrap_dialogs.h"
#include "runtime_bootstrap.h"

namespace korvalix {

bool ensure_webview2_runtime() {
  os::win32::TaskDialogBootstrapDialogs dialogs;
  return ensure_webview2_runtime(
      os::win32::webview2_runtime_present,
      [](std::shared_ptr<BootstrapProgress> progress) { run_webview2_bootstrap(std::move(progress)); }, dialogs);
}

}  // namespace korvalix
