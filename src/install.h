#pragma once
// The install job: manifest, free space, download with resume, signature, then place and finish.
#include <asio.hpp>

#include "flow.h"

namespace korvalix {

// Body of the Install job: records it for retry, stores the options, runs run_install.
asio::awaitable<void> start_install(FlowState& flow, InstallOptions options, bool quick);

// Install, update or repair (the caller has set mode). Its outcome is the published state.
asio::awaitable<void> run_install(FlowState& flow);

}  // namespace korvalix
