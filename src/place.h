#pragma once
// Second half of an install: running-app check, Store retirement, the app's setup, finish step.
#include <asio.hpp>
#include <filesystem>
#include <string>

#include "flow_state.h"

namespace korvalix {

// Given the verified installer; its outcome is the published state.
asio::awaitable<void> place_and_finish(FlowState& flow, std::filesystem::path installer);

// The setup's one raw argument text: "/S /D=<folder>" for an install, "/S /UPDATE" otherwise.
std::string installer_arguments(Mode mode, const std::filesystem::path& install_dir);

}  // namespace korvalix
