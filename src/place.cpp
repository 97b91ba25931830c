#include "place.h"

namespace korvalix {

asio::awaitable<void> place_and_finish(FlowState& flow, std::filesystem::path installer) {
  // TEMPORARY: placing the app replaces this; until then it fails visibly.
  (void)installer;
  flow.state.screen = Screen::failed;
  flow.state.busy = false;
  flow.publish();
  co_return;
}

}  // namespace korvalix
