#pragma once
// The page's thirteen commands and the readers of their arguments.
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "flow.h"
#include "shell/shell.h"
#include "state.h"

namespace korvalix {

// The value under "options" of setup_install: an object (unknown keys ignored) or an array of the
// five fields in order. The error is the reader's message.
std::expected<InstallOptions, std::string> read_install_options(const nlohmann::json& value);

// The value under "mode" of setup_maintain: a name, or a map of one name to null.
std::expected<Mode, std::string> read_mode(const nlohmann::json& value);

// Handles one invoke from the page. False for an unknown name (nothing answered); otherwise the
// responder is called exactly once (later, for setup_choose_folder). A bad argument rejects the
// call and starts nothing.
bool command_dispatcher(const SetupApp& app, const AppHandle& shell, std::string_view name,
                        const nlohmann::json& args, Responder responder);

}  // namespace korvalix
