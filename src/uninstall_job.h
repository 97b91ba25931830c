#pragma once
// The uninstall job.
#include <asio.hpp>

#include "flow_state.h"

namespace korvalix {

// Body of the Uninstall job: records it, re-reads the install, parks it while the app runs.
asio::awaitable<void> start_uninstall(FlowState& flow, bool keep_data);

// The removal itself, with the installed record the flow state holds.
asio::awaitable<void> run_uninstall(FlowState& flow, bool keep_data);

}  // namespace korvalix
