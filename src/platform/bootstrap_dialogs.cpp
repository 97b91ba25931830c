/*
 * Turns the BootstrapProgress record into dialog actions. Each tick shows the download percent,
 * switches the bar to marquee once installing starts, and, after Done or Failed, closes the dialog
 * by pressing its own cancel button. A click counts as a user cancel only until that self-close
 * has begun.
 */
#include "platform/bootstrap_dialogs.h"

#include <algorithm>

namespace korvalix {

unsigned bootstrap_percent(std::uint64_t downloaded, std::uint64_t total) {
  if (total == 0) return 0;
  // Clamping keeps the result at 100 or below, for example 150 of 100 gives 100, and 37 of 200
  // gives 18.
  return static_cast<unsigned>(std::min(downloaded, total) * 100 / total);
}

void progress_dialog_button_clicked(BootstrapProgress& progress) {
  // Our own click after a final phase is no cancel.
  if (!progress.close_sent.load()) progress.cancel_requested.store(true);
}

void progress_dialog_timer_tick(BootstrapProgress& progress, ProgressDialogControl& dialog) {
  switch (progress.phase.load()) {
    case BootstrapPhase::Downloading: {
      const std::uint64_t total = progress.total.load();
      if (total != 0) dialog.set_progress_percent(bootstrap_percent(progress.downloaded.load(), total));
      return;
    }
    case BootstrapPhase::Installing:
      if (!progress.marquee_on.exchange(true)) dialog.start_marquee();
      return;
    case BootstrapPhase::Done:
    case BootstrapPhase::Failed:
      break;
  }
  // The exchange sets close_sent before the click, so the click it triggers is not taken as a
  // cancel, and later ticks do not click again.
  if (!progress.close_sent.exchange(true)) dialog.click_cancel();
}

}  // namespace korvalix
