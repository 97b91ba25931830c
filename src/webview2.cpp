#include "webview2.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "endpoints.h"

namespace korvalix {

unsigned bootstrap_percent(std::uint64_t downloaded, std::uint64_t total) {
  if (total == 0) return 0;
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
  if (!progress.close_sent.exchange(true)) dialog.click_cancel();
}

bool ensure_webview2_runtime(const RuntimeCheck& runtime_present, const BootstrapWorker& worker,
                             BootstrapDialogs& dialogs) {
  if (runtime_present()) return true;
  for (;;) {
    auto progress = std::make_shared<BootstrapProgress>();
    std::thread thread;
    try {
      thread = std::thread(worker, progress);
    } catch (const std::system_error& e) {
      std::fprintf(stderr, "[kurulum] WebView2 iş parçacığı başlatılamadı: %s\n", e.what());
      std::abort();
    }
    const bool shown = dialogs.show_progress(progress);
    if (shown && progress->cancel_requested.load()) {
      thread.detach();
      return false;
    }
    thread.join();
    if (progress->phase.load() == BootstrapPhase::Done && runtime_present()) return true;
    if (dialogs.show_failure() != RETRY_BUTTON_ID) return false;
  }
}

bool is_microsoft_https_url(std::string_view url) {
  const auto origin = parse_url_origin(url);
  if (!origin || origin->scheme != "https") return false;
  const std::string_view host = origin->host;
  const std::string_view domain = settings::microsoft_domain;
  if (host.empty() || domain.empty()) return false;
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

RedirectAction webview2_redirect_policy(const RedirectAttempt& attempt) {
  if (attempt.visited.size() >= MAX_BOOTSTRAP_REDIRECTS) return too_many_redirects_error();
  if (is_microsoft_https_url(attempt.next_url)) return RedirectFollow{};
  return RedirectStop{};
}

}  // namespace korvalix
