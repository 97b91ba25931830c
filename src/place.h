#pragma once
// Second half of an install: running-app check, Store retirement, the app's setup, finish step.
#include <asio.hpp>
#include <filesystem>

#include "flow.h"

namespace korvalix {

// Given the verified installer; its outcome is the published state.
asio::awaitable<void> place_and_finish(FlowState& flow, std::filesystem::path installer);

}  // namespace korvalix
