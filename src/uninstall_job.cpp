#include "uninstall_job.h"

namespace korvalix {

asio::awaitable<void> start_uninstall(FlowState& flow, bool keep_data) {
  flow.last_job = job::Uninstall{keep_data};
  flow.state.mode = Mode::uninstall;
  refresh_installed_info(flow);
  if (flow.installed_app) {
    const auto exe = flow.installed_app->location / path_from_text(flow.installed_app->main_binary);
    if (!flow.platform->find_running_app_pids(exe, flow.store, false).empty()) {
      flow.pending = pending::Uninstall{keep_data};
      flow.show(Screen::appRunning, false);
      co_return;
    }
  }
  co_await run_uninstall(flow, keep_data);
}

asio::awaitable<void> run_uninstall(FlowState& flow, bool keep_data) {
  flow.show(Screen::uninstall, true);
  // The close rule ignores a busy uninstall screen; a close decided on the screen before it ends here.
  if (flow.cancel_asked()) co_return;
  auto platform = flow.platform;
  UninstallRequest request{flow.installed_app, keep_data};
  // Named before co_await: g++ 12 destroys temporaries in a co_await twice.
  auto uninstall = [platform, request = std::move(request)] { return platform->platform_uninstall(request); };
  const bool removed = co_await run_blocking(*flow.runtime, std::move(uninstall));
  flow.show(removed ? Screen::uninstalled : Screen::failed, false);
}

}  // namespace korvalix
