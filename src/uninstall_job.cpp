#include "uninstall_job.h"

namespace korvalix {

asio::awaitable<void> start_uninstall(FlowState& flow, bool keep_data) {
  flow.last_job = job::Uninstall{keep_data};
  flow.state.mode = Mode::uninstall;
  co_await run_uninstall(flow, keep_data);
}

asio::awaitable<void> run_uninstall(FlowState& flow, bool keep_data) {
  // TEMPORARY: the removal replaces this; until then it fails visibly.
  (void)keep_data;
  flow.state.screen = Screen::failed;
  flow.state.busy = false;
  flow.publish();
  co_return;
}

}  // namespace korvalix
