#include "flow_state.h"

#include <chrono>

namespace korvalix {

// --- publication ---

void StatePublisher::operator()(const SetupState& state) const {
  SetupState copy = clone_setup_state(state);
  {
    std::lock_guard l(published_->lock);
    published_->value = std::move(copy);
  }
  // Outside the lock: the main thread may be reading the copy meanwhile.
  if (app_) app_->emit("setup://state", serialize_setup_state(state));
}

std::optional<SetupState> state_snapshot(const std::shared_ptr<PublishedState>& published) {
  if (!published) return std::nullopt;
  std::lock_guard l(published->lock);
  if (!published->value) return std::nullopt;
  return clone_setup_state(*published->value);
}

// --- network wait ---

std::uint64_t unix_time_ms() {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

asio::awaitable<bool> wait_for_network(FlowState& flow) {
  const auto delay = flow.runtime->timings().retry_delay;
  // Registered before the screen is shown, so a retry pressed the moment it appears wakes this wait,
  // and before the flag is read, so a cancel from here on does too.
  auto waiter = flow.control->notify.subscribe(co_await asio::this_coro::executor);
  flow.state.retryAtMs = unix_time_ms() + static_cast<std::uint64_t>(delay.count());
  flow.show(Screen::network, false);
  if (flow.cancel_asked()) co_return false;
  co_await waiter->wait_for(delay);
  // A cancelled wait leaves the network screen's values as they were shown.
  if (flow.cancel_asked()) co_return false;
  flow.state.retryAtMs.reset();
  flow.state.busy = true;
  co_return true;
}

// --- installed record ---

void refresh_installed_info(FlowState& flow) {
  flow.installed_app = flow.platform->read_installed_app();
  if (flow.installed_app) {
    flow.state.installed = InstalledInfo{flow.installed_app->version, display_text(flow.installed_app->location)};
  } else {
    flow.state.installed.reset();
  }
}

std::pair<std::filesystem::path, std::string> installed_app_exe(const FlowState& flow) {
  if (!flow.installed_app) return {path_from_text(flow.state.options.location), DEFAULT_MAIN_BINARY};
  if (flow.state.mode == Mode::install)
    return {path_from_text(flow.state.options.location), flow.installed_app->main_binary};
  return {flow.installed_app->location, flow.installed_app->main_binary};
}

}  // namespace korvalix
