#include "flow.h"

#include <chrono>

#include "install.h"
#include "manifest_fetch.h"
#include "place.h"
#include "uninstall_job.h"

namespace korvalix {

// --- job tasks ---

namespace {

void exit_app(const AppHandle& shell) {
  if (shell) shell->request_exit();
}

// Until the page has drawn what was published so far, for at most `limit`.
asio::awaitable<void> until_drawn(const AppHandle& shell, std::chrono::milliseconds limit) {
  if (!shell) co_return;
  auto drawn = std::make_shared<Notification>();
  auto waiter = drawn->subscribe(co_await asio::this_coro::executor);
  shell->when_drawn([drawn] { drawn->notify_all(); });
  co_await waiter->wait_for(limit);
}

// Plain branches instead of a visiting lambda: a lambda coroutine's captures would have to
// outlive every suspension of the body.
asio::awaitable<void> run_body(FlowState& flow, Job job) {
  if (auto* j = std::get_if<job::Check>(&job)) {
    co_await check_installation(flow, std::move(j->mode));
  } else if (auto* j = std::get_if<job::Install>(&job)) {
    co_await start_install(flow, std::move(j->options), j->quick);
  } else if (auto* j = std::get_if<job::Maintain>(&job)) {
    co_await maintain(flow, j->mode);
  } else if (auto* j = std::get_if<job::Uninstall>(&job)) {
    co_await start_uninstall(flow, j->keep_data);
  } else if (std::holds_alternative<job::Retry>(job)) {
    co_await retry(flow);
  } else {
    co_await close_app_and_continue(flow);
  }
}

asio::awaitable<void> run_job(SetupApp app, AppHandle shell, Job job, JobLock::Ticket turn, bool admitted) {
  co_await turn.wait();
  FlowGuard guard = app.flow->adopt();
  co_await run_body(*guard, std::move(job));
  const Screen screen = guard->state.screen;
  const Timings timings = guard->runtime->timings();
  guard.unlock();
  if (admitted) app.job_running->store(false);
  // A job the page started meanwhile is not cut by these exits either.
  if (screen == Screen::doneLaunching) {
    // The pause is how long the last screen is seen: it counts from when the page has drawn it,
    // which on a loaded machine can come a second or more after the job ended.
    co_await until_drawn(shell, timings.page_drawn_wait);
    co_await sleep_for(timings.launch_exit_delay);
    request_exit(app, shell);
  } else if (screen == Screen::uninstalled) {
    request_exit(app, shell);
  }
}

asio::awaitable<void> exit_when_idle(AppHandle shell, std::shared_ptr<JobLock> lock, JobLock::Ticket turn) {
  co_await turn.wait();
  FlowGuard guard = lock->adopt();
  exit_app(shell);
}

// Maintain from its second step on; the mode is update or repair.
asio::awaitable<void> maintain_body(FlowState& flow, Mode mode) {
  flow.last_job = job::Maintain{mode};
  flow.state.mode = mode;
  flow.state.quick = false;
  refresh_installed_info(flow);
  if (!flow.installed_app) {
    flow.show(Screen::failed, false);
    co_return;
  }
  co_await run_install(flow);
}

}  // namespace

void start_job(const SetupApp& app, const AppHandle& shell, Job job) {
  if (!app.flow || !app.runtime || !app.job_running) fatal("kurulum durumu kayıtlı değil");
  bool admitted = false;
  if (!std::holds_alternative<job::Check>(job)) {
    if (app.job_running->exchange(true)) return;  // another job is admitted: dropped
    admitted = true;
  }
  // The place in the lock's queue is taken here, in call order; the task only waits for it.
  auto turn = app.flow->enqueue();
  spawn_task(app.runtime->executor(), run_job(app, shell, std::move(job), std::move(turn), admitted));
}

void request_cancel(const SetupApp& app, const AppHandle& shell) {
  app.control->cancelled.exchange(true);
  app.control->notify.notify_all();
  auto turn = app.flow->enqueue();
  spawn_task(app.runtime->executor(), exit_when_idle(shell, app.flow, std::move(turn)));
}

void request_exit(const SetupApp& app, const AppHandle& shell) {
  if (!app.flow || !app.control || !app.runtime) {
    exit_app(shell);
    return;
  }
  if (FlowGuard idle = app.flow->try_lock()) {
    exit_app(shell);
    return;
  }
  request_cancel(app, shell);
}

CloseAction close_action(const std::optional<SetupState>& published) {
  if (!published) return CloseAction::Exit;
  switch (published->screen) {
    case Screen::network:
      return CloseAction::Cancel;
    case Screen::installing:
      return (published->step == Step::check || published->step == Step::download) ? CloseAction::Cancel
                                                                                      : CloseAction::Ignore;
    case Screen::uninstall:
      return published->busy ? CloseAction::Ignore : CloseAction::Exit;
    default:
      return CloseAction::Exit;
  }
}

void handle_close_request(const SetupApp& app, const AppHandle& shell) {
  if (!app.published || !app.flow || !app.control) {
    exit_app(shell);
    return;
  }
  // Decided, and the flag set, under the publisher's lock: a job that publishes a step and looks at
  // the flag after it either sees this cancel, or had published that step before this decision.
  // The rest waits until the lock is released: the shell may run queued work inline meanwhile.
  CloseAction action = CloseAction::Ignore;
  FlowGuard idle;
  {
    std::lock_guard l(app.published->lock);
    action = close_action(app.published->value);
    if (action == CloseAction::Exit) idle = app.flow->try_lock();
    if (action == CloseAction::Cancel || (action == CloseAction::Exit && !idle)) app.control->cancelled.store(true);
  }
  switch (action) {
    case CloseAction::Exit:
      if (idle) {
        exit_app(shell);
      } else {
        request_cancel(app, shell);  // a job holds the lock: the exit comes once it has stopped
      }
      break;
    case CloseAction::Cancel:
      request_cancel(app, shell);
      break;
    case CloseAction::Ignore:
      break;
  }
}

// --- small job bodies ---

asio::awaitable<void> maintain(FlowState& flow, Mode mode) {
  if (mode != Mode::update && mode != Mode::repair) co_return;
  co_await maintain_body(flow, mode);
}

asio::awaitable<void> retry(FlowState& flow) {
  if (!flow.last_job) co_return;
  LastJob last = *flow.last_job;
  if (auto* j = std::get_if<job::Check>(&last)) {
    co_await check_installation(flow, std::move(j->mode));
  } else if (auto* j = std::get_if<job::Install>(&last)) {
    co_await start_install(flow, std::move(j->options), j->quick);
  } else if (auto* j = std::get_if<job::Maintain>(&last)) {
    co_await maintain_body(flow, j->mode);
  } else {
    co_await start_uninstall(flow, std::get<job::Uninstall>(last).keep_data);
  }
}

asio::awaitable<void> close_app_and_continue(FlowState& flow) {
  // A cancel asked before this job got its turn leaves the app running and the step undone.
  if (flow.cancel_asked()) co_return;
  if (!flow.pending) co_return;
  PendingJob step = std::move(*flow.pending);
  flow.pending.reset();
  // No structured binding here: g++ 12 mishandles them in coroutines.
  const auto target = installed_app_exe(flow);
  const std::filesystem::path exe = target.first / target.second;
  const bool include_store = std::holds_alternative<pending::Place>(step);
  auto pids = flow.platform->find_running_app_pids(exe, flow.store, include_store);
  if (!pids.empty()) {
    auto platform = flow.platform;
    auto close = [platform, pids = std::move(pids)] { return platform->kill_pids(pids); };
    const bool closed = co_await run_blocking(*flow.runtime, std::move(close));
    // An exit asked while the app was being closed (the page still shows appRunning) ends here.
    if (flow.cancel_asked()) co_return;
    if (!closed) {
      flow.pending = std::move(step);
      flow.show(Screen::appRunning, false);
      co_return;
    }
  }
  if (auto* place = std::get_if<pending::Place>(&step)) {
    co_await place_and_finish(flow, std::move(place->installer));
  } else {
    co_await run_uninstall(flow, std::get<pending::Uninstall>(step).keep_data);
  }
}

// --- check job ---

asio::awaitable<void> check_installation(FlowState& flow, StartMode mode) {
  flow.last_job = job::Check{mode};
  refresh_installed_info(flow);
  if (std::holds_alternative<UninstallStart>(mode)) {
    flow.state.mode = Mode::uninstall;
    flow.show(Screen::uninstall, false);
    co_return;
  }
  auto platform = flow.platform;
  auto lookup = [platform] { return platform->find_store_package(); };
  flow.store = co_await run_blocking(*flow.runtime, std::move(lookup));
  if (flow.store) {
    flow.state.storePfn = flow.store->family_name;
  } else {
    flow.state.storePfn.reset();
  }
  const auto manifest = co_await fetch_manifest(flow);
  if (!manifest) co_return;

  Screen screen = Screen::welcome;
  if (flow.installed_app) {
    screen = Screen::installed;
    const auto installed = parse_version(flow.installed_app->version);
    const auto offered = parse_version(manifest->version);
    if (installed && offered && *installed > *offered) screen = Screen::newerInstalled;
    flow.state.options.location = display_text(flow.installed_app->location);
  }
  flow.show(screen, false);
}

}  // namespace korvalix
