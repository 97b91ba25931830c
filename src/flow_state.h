#pragma once
// The working state behind the job lock and what every job body shares: the state's publication,
// the cancel flag, the network wait and the installed-app record.
#include <asio.hpp>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "args.h"
#include "decide.h"
#include "manifest.h"
#include "platform/platform.h"
#include "platform/types.h"
#include "runtime.h"
#include "shell/shell.h"
#include "state.h"

namespace korvalix {


class HttpClient;

// The copy of the last published state; none until the first publish.
struct PublishedState {
  std::mutex lock;
  std::optional<SetupState> value;
};

// Stores a copy of the state for later readers, then sends it to the page.
class StatePublisher {
 public:
  StatePublisher(AppHandle app, std::shared_ptr<PublishedState> published)
      : app_(std::move(app)), published_(std::move(published)) {}
  void operator()(const SetupState& state) const;

 private:
  AppHandle app_;
  std::shared_ptr<PublishedState> published_;
};

// The published copy, independent of later changes; none before the first publish (or for an
// empty handle).
std::optional<SetupState> state_snapshot(const std::shared_ptr<PublishedState>& published);

struct JobControl {
  Notification notify;               // wakes the network wait
  std::atomic<bool> cancelled{false};  // set by a cancel, never cleared
};

namespace job {
struct Check {
  StartMode mode;
};
struct Install {
  InstallOptions options;
  bool quick = false;
};
struct Maintain {
  Mode mode = Mode::update;
};
struct Uninstall {
  bool keep_data = false;
};
struct Retry {};
struct CloseAppAndContinue {};
}  // namespace job

using Job = std::variant<job::Check, job::Install, job::Maintain, job::Uninstall, job::Retry,
                         job::CloseAppAndContinue>;
// The job a retry repeats.
using LastJob = std::variant<job::Check, job::Install, job::Maintain, job::Uninstall>;

namespace pending {
struct Place {
  std::filesystem::path installer;  // the verified installer in the download folder
};
struct Uninstall {
  bool keep_data = false;
};
}  // namespace pending

// The step that waits for the running app to close.
using PendingJob = std::variant<pending::Place, pending::Uninstall>;

// The working state, reachable only through the job lock.
struct FlowState {
  SetupState state;
  std::filesystem::path download_dir;
  std::filesystem::path default_install_dir;
  InstallSource install_source = InstallSource::Direct;
  std::optional<InstalledApp> installed_app;
  std::optional<StorePackage> store;
  std::optional<Manifest> manifest;
  std::optional<PendingJob> pending;
  std::optional<LastJob> last_job;
  std::shared_ptr<Platform> platform;
  std::shared_ptr<HttpClient> cdn_client;
  StatePublisher publisher;
  std::shared_ptr<JobControl> control;
  std::shared_ptr<Runtime> runtime;  // blocking pool and timings for the job bodies

  // Sends the current state to the page (the job lock is held by whoever can reach this).
  void publish() const { publisher(state); }

  // Shows `screen`, with the page's actions off while `busy`.
  void show(Screen screen, bool busy) {
    state.screen = screen;
    state.busy = busy;
    publish();
  }

  // The installing screen at `step`.
  void show_step(Step next) {
    state.step = next;
    show(Screen::installing, true);
  }

  // A cancel is final: from the moment it is asked a job publishes nothing more and leaves the
  // machine as it is, so every point where a job would go on looks at this first.
  bool cancel_asked() const { return control->cancelled.load(); }
};

using JobLock = AsyncMutex<FlowState>;
using FlowGuard = JobLock::Guard;

// The one shared value of the setup; cheap to copy (handles only) and alive until exit.
struct SetupApp {
  std::shared_ptr<JobLock> flow;
  std::shared_ptr<JobControl> control;
  std::shared_ptr<PublishedState> published;
  std::shared_ptr<std::atomic<bool>> job_running;
  std::shared_ptr<Platform> platform;
  std::shared_ptr<Runtime> runtime;
};

// --- what the job bodies share ---

inline constexpr const char* DEFAULT_MAIN_BINARY = "korvalix-desktop.exe";

// Shows the network screen and waits for the retry delay, a retry wake or a cancel.
// True: try again now. False: cancelled.
asio::awaitable<bool> wait_for_network(FlowState& flow);

// Re-reads the installed app into the working state; publishes nothing.
void refresh_installed_info(FlowState& flow);

// Where the app's main executable is or will be for the job at hand.
std::pair<std::filesystem::path, std::string> installed_app_exe(const FlowState& flow);

// Unix time in whole milliseconds (0 before 1970).
std::uint64_t unix_time_ms();

}  // namespace korvalix
