#include "install.h"

namespace korvalix {

asio::awaitable<void> start_install(FlowState& flow, InstallOptions options, bool quick) {
  flow.last_job = job::Install{options, quick};
  flow.state.mode = Mode::install;
  flow.state.quick = quick;
  flow.state.options = std::move(options);
  co_await run_install(flow);
}

asio::awaitable<void> run_install(FlowState& flow) {
  // TEMPORARY: the download and verification steps replace this; until then it fails visibly.
  flow.state.screen = Screen::failed;
  flow.state.busy = false;
  flow.publish();
  co_return;
}

}  // namespace korvalix
