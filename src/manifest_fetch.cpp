#include "manifest_fetch.h"

namespace korvalix {

asio::awaitable<std::optional<Manifest>> fetch_manifest(FlowState& flow) {
  if (flow.manifest) co_return flow.manifest;
  // TEMPORARY: the real fetch over the download servers replaces this. Until then a run without
  // a kept manifest ends visibly on the failed screen.
  flow.state.screen = Screen::failed;
  flow.state.busy = false;
  flow.publish();
  co_return std::nullopt;
}

}  // namespace korvalix
