#pragma once
// Fetching the release manifest (and the sizes document) from the download servers.
#include <asio.hpp>
#include <optional>

#include "flow.h"
#include "manifest.h"

namespace korvalix {

// The kept manifest, fetching it first when there is none yet (network wait included). None when
// the user cancelled during the wait. Writes manifestVersion, sizes and retryAtMs but does not
// publish them itself.
asio::awaitable<std::optional<Manifest>> fetch_manifest(FlowState& flow);

}  // namespace korvalix
