#pragma once
// The jobs: admission, the job lock's queue, cancel and the close rule, and the job bodies that
// live here (check, maintain, retry, close-the-app-and-continue).
#include <cstdint>
#include <optional>

#include "args.h"
#include "flow_state.h"
#include "shell/shell.h"
#include "state.h"

namespace korvalix {

// --- jobs ---

// Admits or drops the job and starts its task; never waits. Check bypasses admission.
void start_job(const SetupApp& app, const AppHandle& shell, Job job);

// Sets the cancel flag, wakes the network wait and starts the exit task; never waits.
void request_cancel(const SetupApp& app, const AppHandle& shell);

// Every exit of the program goes through here, so none cuts a job: with the job lock free the exit
// comes at once; while a job holds it, the job is cancelled and the exit comes once it has stopped.
// Never waits.
void request_exit(const SetupApp& app, const AppHandle& shell);

// What a close request from the system leads to.
enum class CloseAction : std::uint8_t { Exit, Cancel, Ignore };

// The close rule over the published state (none: nothing published yet).
CloseAction close_action(const std::optional<SetupState>& published);

// The window's close request: decided from the published copy, never waits. An empty SetupApp
// (not built yet) exits.
void handle_close_request(const SetupApp& app, const AppHandle& shell);

// Job bodies, run with the job lock held.
asio::awaitable<void> maintain(FlowState& flow, Mode mode);
asio::awaitable<void> retry(FlowState& flow);
asio::awaitable<void> close_app_and_continue(FlowState& flow);

// --- check job and installed record ---

asio::awaitable<void> check_installation(FlowState& flow, StartMode mode);

}  // namespace korvalix
