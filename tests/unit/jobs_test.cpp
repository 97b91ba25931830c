#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "commands.h"
#include "engine_fixture.h"
#include "flow.h"

namespace korvalix {
namespace {

using testing::Engine;
using testing::eventually;
using testing::Gate;
using testing::LockHolder;

Manifest manifest(std::string version) { return Manifest{std::move(version), "https://dl1.korvalix.example/k.exe", "sig"}; }

// Runs wait_for_network as a job of its own would, under the job lock; the future gets its result.
std::future<bool> network_wait(Engine& e) {
  auto result = std::make_shared<std::promise<bool>>();
  auto f = result->get_future();
  spawn_task(e.app.runtime->executor(),
             [](std::shared_ptr<JobLock> lock, std::shared_ptr<std::promise<bool>> result) -> asio::awaitable<void> {
               co_await lock->acquire();
               FlowGuard guard = lock->adopt();
               result->set_value(co_await wait_for_network(*guard));
             }(e.app.flow, result));
  return f;
}

TEST(Jobs, PageJobDuringStartupCheckRunsAfterIt) {
  Engine e;
  Gate store;
  e.platform->on_find_store_package = [&] {
    store.pass();
    return std::optional<StorePackage>{};
  };
  e.flow().manifest = manifest("1.4.0");
  start_job(e.app, e.shell, job::Check{NormalStart{}});
  ASSERT_TRUE(store.wait_entered());
  // Admitted while the check still holds the lock: it must queue, not run alongside.
  e.command("setup_maintain", {{"mode", "update"}});
  EXPECT_TRUE(e.app.job_running->load());
  EXPECT_TRUE(e.shell->states().empty());
  store.open();
  ASSERT_TRUE(e.shell->wait_for_states(2));
  const auto states = e.states();
  EXPECT_EQ(states[0]["screen"], "welcome");
  EXPECT_EQ(states[1]["screen"], "failed");  // maintain with nothing installed
  EXPECT_EQ(states[1]["mode"], "update");
  EXPECT_TRUE(eventually([&] { return !e.app.job_running->load(); }));
}

TEST(Jobs, SecondPageJobIsDroppedWhileOneIsAdmitted) {
  Engine e;
  Gate kill;
  e.flow().pending = pending::Uninstall{true};
  e.platform->on_find_running = [](auto&, bool) { return std::vector<Pid>{7}; };
  e.platform->on_kill = [&](const std::vector<Pid>&) {
    kill.pass();
    return false;
  };
  e.command("setup_close_app_and_continue");
  ASSERT_TRUE(kill.wait_entered());
  e.command("setup_close_app_and_continue");
  e.command("setup_retry");
  kill.open();
  ASSERT_TRUE(e.shell->wait_for_states(1));
  EXPECT_TRUE(eventually([&] { return !e.app.job_running->load(); }));
  EXPECT_EQ(e.platform->calls().killed.size(), 1u);
  EXPECT_EQ(e.shell->states().size(), 1u);
}

TEST(Jobs, MaintainInstallOrUninstallDoesNothingAndFreesAdmission) {
  for (const char* mode : {"install", "uninstall"}) {
    Engine e;
    e.command("setup_maintain", {{"mode", mode}});
    ASSERT_TRUE(eventually([&] { return !e.app.job_running->load(); }));
    EXPECT_TRUE(e.shell->states().empty()) << mode;
    EXPECT_FALSE(e.flow().last_job.has_value()) << mode;
    EXPECT_EQ(e.shell->exit_requests(), 0u);
  }
}

TEST(Jobs, ExitAfterDoneLaunchingAndAfterUninstalled) {
  for (Screen screen : {Screen::doneLaunching, Screen::uninstalled}) {
    Engine e;
    e.flow().state.screen = screen;
    e.command("setup_maintain", {{"mode", "install"}});  // does nothing; the end rule still applies
    EXPECT_TRUE(e.shell->wait_for_exit()) << wire_text(screen);
  }
  Engine e;
  e.flow().state.screen = Screen::done;
  e.command("setup_maintain", {{"mode", "install"}});
  ASSERT_TRUE(eventually([&] { return !e.app.job_running->load(); }));
  EXPECT_EQ(e.shell->exit_requests(), 0u);
}

// The pause after doneLaunching is how long that screen is seen: it starts once the page has drawn
// it, and a page that never says so is waited for no longer than the bound.
TEST(Jobs, PauseAfterDoneLaunchingCountsFromThePagesDrawing) {
  for (const bool answers : {true, false}) {
    Timings t = testing::test_timings();
    t.page_drawn_wait = answers ? std::chrono::milliseconds(std::chrono::minutes(10)) : std::chrono::milliseconds(300);
    Engine e(t);
    e.shell->hold_drawn = true;
    e.flow().state.screen = Screen::doneLaunching;
    e.command("setup_maintain", {{"mode", "install"}});
    ASSERT_TRUE(e.shell->wait_for_drawn_ask()) << answers;
    if (answers) {
      // Many times the pause on: the page has not drawn, so there is no exit.
      std::this_thread::sleep_for(t.launch_exit_delay * 25);
      EXPECT_EQ(e.shell->exit_requests(), 0u);
      EXPECT_EQ(e.shell->release_drawn(), 1u);
    }
    EXPECT_TRUE(e.shell->wait_for_exit()) << answers;
    EXPECT_EQ(e.shell->exit_requests(), 1u);
  }
}

TEST(Jobs, CancelWhileIdleExits) {
  Engine e;
  e.command("setup_cancel");
  EXPECT_TRUE(e.shell->wait_for_exit());
  EXPECT_TRUE(e.app.control->cancelled.load());
}

TEST(Jobs, CancelDuringJobExitsOnlyAfterTheJob) {
  Engine e;
  Gate store;
  e.platform->on_find_store_package = [&] {
    store.pass();
    return std::optional<StorePackage>{};
  };
  e.flow().manifest = manifest("1.4.0");
  start_job(e.app, e.shell, job::Check{NormalStart{}});
  ASSERT_TRUE(store.wait_entered());
  e.command("setup_cancel");
  EXPECT_EQ(e.shell->exit_requests(), 0u);
  store.open();
  ASSERT_TRUE(e.shell->wait_for_exit());
  // The job ran to its end before the exit task got the lock.
  ASSERT_EQ(e.shell->states().size(), 1u);
  EXPECT_EQ(e.states()[0]["screen"], "welcome");
}

TEST(Jobs, CancelDuringNetworkWaitEndsItAndExits) {
  Engine e;
  auto result = network_wait(e);
  ASSERT_TRUE(e.shell->wait_for_states(1));
  ASSERT_TRUE(eventually([&] { return e.app.control->notify.waiter_count() == 1; }));
  e.command("setup_cancel");
  EXPECT_FALSE(result.get());
  EXPECT_TRUE(e.shell->wait_for_exit());
  const auto s = e.states().back();
  EXPECT_EQ(s["screen"], "network");
  EXPECT_FALSE(s["retryAtMs"].is_null());
  EXPECT_EQ(s["busy"], false);
  EXPECT_EQ(e.shell->states().size(), 1u);
  // retryAtMs stays as published in the working state too.
  EXPECT_TRUE(e.flow().state.retryAtMs.has_value());
}

TEST(Jobs, NetworkWaitAfterCancelReturnsAtOnce) {
  Engine e;
  e.app.control->cancelled = true;
  auto result = network_wait(e);
  EXPECT_FALSE(result.get());
  ASSERT_EQ(e.shell->states().size(), 1u);  // the network screen is still shown
  EXPECT_EQ(e.states()[0]["screen"], "network");
}

TEST(Jobs, RetryOnNetworkScreenWakesTheWaitWithoutAJob) {
  Engine e;
  e.flow().state.step = Step::download;
  e.flow().state.progress = DownloadProgress{10, 100, 5.0};
  const auto before = unix_time_ms();
  auto result = network_wait(e);
  ASSERT_TRUE(e.shell->wait_for_states(1));
  const auto after = unix_time_ms();
  const auto s = e.states()[0];
  const auto delay = static_cast<std::uint64_t>(testing::test_timings().retry_delay.count());
  EXPECT_GE(s["retryAtMs"].get<std::uint64_t>(), before + delay);
  EXPECT_LE(s["retryAtMs"].get<std::uint64_t>(), after + delay);
  EXPECT_EQ(s["step"], "download");  // a paused download keeps its progress on screen
  EXPECT_EQ(s["progress"]["downloaded"], 10);
  ASSERT_TRUE(eventually([&] { return e.app.control->notify.waiter_count() == 1; }));
  e.command("setup_retry");
  EXPECT_FALSE(e.app.job_running->load());
  EXPECT_TRUE(result.get());
  EXPECT_FALSE(e.flow().state.retryAtMs.has_value());
  EXPECT_TRUE(e.flow().state.busy);
  EXPECT_EQ(e.shell->exit_requests(), 0u);
}

// A retry pressed the moment the network screen arrives wakes the wait it belongs to. The retry
// delay of the test timings is minutes long, so a lost wake shows as a wait that does not end.
TEST(Jobs, RetryTheMomentTheNetworkScreenIsShownIsNeverLost) {
  Engine e;
  e.shell->on_published = [&e](const std::string&) { e.command("setup_retry"); };
  for (int round = 0; round < 100; ++round) {
    auto result = network_wait(e);
    ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "wake lost in round " << round;
    EXPECT_TRUE(result.get());
  }
}

TEST(Jobs, NetworkWaitTimesOut) {
  auto t = testing::test_timings();
  t.retry_delay = std::chrono::milliseconds(30);
  Engine e(t);
  auto result = network_wait(e);
  EXPECT_TRUE(result.get());
  EXPECT_FALSE(e.flow().state.retryAtMs.has_value());
  EXPECT_TRUE(e.flow().state.busy);
}

TEST(Jobs, RetryOffNetworkScreenRepeatsTheLastJob) {
  Engine e;
  e.flow().manifest = manifest("1.4.0");
  int lookups = 0;
  e.platform->on_find_store_package = [&] {
    ++lookups;
    return std::optional<StorePackage>{};
  };
  // Before anything is published a retry with nothing recorded does nothing.
  e.command("setup_retry");
  ASSERT_TRUE(eventually([&] { return !e.app.job_running->load(); }));
  EXPECT_TRUE(e.shell->states().empty());

  start_job(e.app, e.shell, job::Check{NormalStart{}});
  ASSERT_TRUE(e.shell->wait_for_states(1));
  ASSERT_TRUE(eventually([&] { return e.flow().last_job.has_value(); }));
  e.platform->on_read_installed_app = [] { return std::optional<InstalledApp>(InstalledApp{"1.4.0", "/opt/k", "k.exe"}); };
  e.command("setup_retry");
  ASSERT_TRUE(e.shell->wait_for_states(2));
  EXPECT_EQ(e.states()[1]["screen"], "installed");  // the check ran again and read the registry afresh
  EXPECT_EQ(lookups, 2);
}

TEST(Jobs, RetryRepeatsMaintainWithItsMode) {
  Engine e;
  e.command("setup_maintain", {{"mode", "repair"}});
  ASSERT_TRUE(e.shell->wait_for_states(1));
  ASSERT_TRUE(eventually([&] { return !e.app.job_running->load(); }));
  e.flow().state.mode = Mode::install;
  e.command("setup_retry");
  ASSERT_TRUE(e.shell->wait_for_states(2));
  EXPECT_EQ(e.states()[1]["mode"], "repair");
  EXPECT_EQ(e.states()[1]["screen"], "failed");
}

TEST(Jobs, ClosingTheAppFailsRestoresThePendingStep) {
  Engine e;
  e.flow().pending = pending::Place{"/tmp/dl/Korvalix-Setup.exe"};
  e.flow().state.step = Step::place;
  e.platform->on_find_running = [](auto&, bool) { return std::vector<Pid>{7, 8}; };
  e.platform->on_kill = [](const std::vector<Pid>&) { return false; };
  e.command("setup_close_app_and_continue");
  ASSERT_TRUE(e.shell->wait_for_states(1));
  ASSERT_TRUE(eventually([&] { return !e.app.job_running->load(); }));
  const auto s = e.states()[0];
  EXPECT_EQ(s["screen"], "appRunning");
  EXPECT_EQ(s["busy"], false);
  ASSERT_TRUE(e.flow().pending.has_value());
  EXPECT_EQ(std::get<pending::Place>(*e.flow().pending).installer, "/tmp/dl/Korvalix-Setup.exe");
  const auto calls = e.platform->calls();
  ASSERT_EQ(calls.killed.size(), 1u);
  EXPECT_EQ(calls.killed[0], (std::vector<Pid>{7, 8}));
  // A pending install counts processes of the Store edition too; the default executable is used.
  ASSERT_EQ(calls.running_lookups.size(), 1u);
  EXPECT_EQ(std::get<0>(calls.running_lookups[0]), "/home/u/.local/share/Korvalix/korvalix-desktop.exe");
  EXPECT_TRUE(std::get<1>(calls.running_lookups[0]));

  // The second attempt succeeds and the step goes on.
  e.platform->on_kill = [](const std::vector<Pid>&) { return true; };
  int lookups = 0;
  e.platform->on_find_running = [&](auto&, bool) {
    return ++lookups == 1 ? std::vector<Pid>{7} : std::vector<Pid>{};
  };
  e.command("setup_close_app_and_continue");
  ASSERT_TRUE(e.shell->wait_for_states(2));
  ASSERT_TRUE(eventually([&] { return !e.app.job_running->load(); }));
  EXPECT_FALSE(e.flow().pending.has_value());
  EXPECT_NE(e.states().back()["screen"], "appRunning");
}

TEST(Jobs, CloseAppForPendingUninstallIgnoresStoreAndSkipsKillWhenGone) {
  Engine e;
  e.flow().pending = pending::Uninstall{false};
  e.flow().installed_app = InstalledApp{"1.0.0", "/opt/korvalix", "app.exe"};
  e.flow().state.mode = Mode::uninstall;
  e.command("setup_close_app_and_continue");
  ASSERT_TRUE(e.shell->wait_for_states(1));
  ASSERT_TRUE(eventually([&] { return !e.app.job_running->load(); }));
  const auto calls = e.platform->calls();
  ASSERT_EQ(calls.running_lookups.size(), 1u);
  EXPECT_EQ(std::get<0>(calls.running_lookups[0]), "/opt/korvalix/app.exe");
  EXPECT_FALSE(std::get<1>(calls.running_lookups[0]));
  EXPECT_TRUE(calls.killed.empty());
  EXPECT_FALSE(e.flow().pending.has_value());
}

// A cancel is final for the step that waited for the app: asked before the job got its turn, the
// app is not closed; asked while it is being closed, the setup does not run after it.
TEST(Jobs, CancelAroundCloseAppAndContinueRunsNoSetup) {
  const struct {
    const char* name;
    bool running;
    bool cancel_while_closing;  // else queued behind the job
  } cases[] = {
      {"queued, app running", true, false},
      {"queued, app gone", false, false},
      {"while the app is being closed", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    e.flow().pending = pending::Place{"/tmp/dl/Korvalix-Setup.exe"};
    e.platform->on_find_running = [&](auto&, bool) { return c.running ? std::vector<Pid>{7} : std::vector<Pid>{}; };
    e.platform->on_kill = [&](const std::vector<Pid>&) {
      if (c.cancel_while_closing) request_cancel(e.app, e.shell);
      return true;
    };
    std::atomic<int> setups{0};
    e.platform->on_run_app_installer = [&](auto&, auto&) {
      ++setups;
      return std::expected<std::uint32_t, std::string>(0u);
    };
    {
      LockHolder hold(e.app);
      e.command("setup_close_app_and_continue");
      if (!c.cancel_while_closing) e.command("setup_cancel");
    }
    ASSERT_TRUE(e.shell->wait_for_exit());
    EXPECT_EQ(e.platform->calls().killed.size(), c.cancel_while_closing ? 1u : 0u);
    EXPECT_EQ(setups.load(), 0);
    EXPECT_TRUE(e.shell->states().empty());
  }
}

// The page shows appRunning (busy false) while the app is being closed, so a close there is an exit,
// and so is setup_exit. Neither cuts the job: wherever it lands while the app is being closed, the
// job stops before the Store retirement or the setup, and the exit comes once it has stopped.
TEST(Jobs, ExitWhileTheAppIsBeingClosedStopsTheJobBeforeTheRetirement) {
  enum class Point { queued, killing, rechecking };
  const struct {
    const char* name;
    bool close;  // the window's close request, else setup_exit
    Point point;
    bool store;
  } cases[] = {
      {"close, queued behind another job", true, Point::queued, true},
      {"setup_exit, queued behind another job", false, Point::queued, true},
      {"close while the app is being closed", true, Point::killing, true},
      {"setup_exit while the app is being closed", false, Point::killing, true},
      {"close at the running-app check of the place step", true, Point::rechecking, true},
      {"setup_exit at the running-app check of the place step", false, Point::rechecking, true},
      {"close at the running-app check, no Store edition", true, Point::rechecking, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    e.flow().pending = pending::Place{"/tmp/dl/Korvalix-Setup.exe"};
    if (c.store) e.flow().store = StorePackage{"Korvalix_1.0_x64__abc", "Korvalix_abc", std::nullopt};
    e.flow().state.screen = Screen::appRunning;
    e.flow().state.step = c.store ? Step::retireStore : Step::place;
    e.flow().state.busy = false;
    e.flow().publish();
    const auto exit_now = [&] {
      if (c.close) {
        handle_close_request(e.app, e.shell);
      } else {
        e.command("setup_exit");
      }
    };
    std::atomic<int> lookups{0};
    std::atomic<int> exits_at_trigger{-1};
    std::size_t states_at_trigger = 0;
    e.platform->on_find_running = [&](auto&, bool) {
      if (++lookups == 1) return std::vector<Pid>{7};
      if (c.point == Point::rechecking) {
        states_at_trigger = e.shell->states().size();
        exit_now();
        exits_at_trigger = static_cast<int>(e.shell->exit_requests());
      }
      return std::vector<Pid>{};
    };
    Gate killing;
    e.platform->on_kill = [&](const std::vector<Pid>&) {
      if (c.point == Point::killing) killing.pass();
      return true;
    };
    std::atomic<int> retired{0}, setups{0};
    e.platform->on_retire_store_edition = [&](const StorePackage&) {
      ++retired;
      return std::expected<void, StoreRetireError>{};
    };
    e.platform->on_run_app_installer = [&](auto&, auto&) {
      ++setups;
      return std::expected<std::uint32_t, std::string>(0u);
    };
    if (c.point == Point::queued) {
      LockHolder hold(e.app);
      e.command("setup_close_app_and_continue");
      states_at_trigger = e.shell->states().size();
      exit_now();
      EXPECT_EQ(e.shell->exit_requests(), 0u);  // the lock is held: not yet
    } else if (c.point == Point::killing) {
      e.command("setup_close_app_and_continue");
      ASSERT_TRUE(killing.wait_entered());
      states_at_trigger = e.shell->states().size();
      exit_now();
      EXPECT_EQ(e.shell->exit_requests(), 0u);  // the job is closing the app: not yet
      killing.open();
    } else {
      e.command("setup_close_app_and_continue");
    }
    ASSERT_TRUE(e.shell->wait_for_exit());
    ASSERT_TRUE(eventually([&] { return !e.app.job_running->load(); }));
    if (c.point == Point::rechecking) {
      EXPECT_EQ(exits_at_trigger.load(), 0);
    }
    EXPECT_EQ(retired.load(), 0);
    EXPECT_EQ(setups.load(), 0);
    EXPECT_EQ(e.shell->states().size(), states_at_trigger);  // nothing published after the exit
    EXPECT_EQ(e.shell->exit_requests(), 1u);
  }
}

// Once the retirement has begun the setup follows it: a setup_exit then waits for the whole job,
// so the machine is never left with neither edition.
TEST(Jobs, ExitDuringTheRetirementWaitsForTheSetup) {
  Engine e;
  e.flow().pending = pending::Place{"/tmp/dl/Korvalix-Setup.exe"};
  e.flow().store = StorePackage{"Korvalix_1.0_x64__abc", "Korvalix_abc", std::nullopt};
  Gate retiring;
  e.platform->on_retire_store_edition = [&](const StorePackage&) {
    retiring.pass();
    return std::expected<void, StoreRetireError>{};
  };
  std::atomic<int> setups{0};
  e.platform->on_run_app_installer = [&](auto&, auto&) {
    ++setups;
    return std::expected<std::uint32_t, std::string>(0u);
  };
  e.command("setup_close_app_and_continue");
  ASSERT_TRUE(retiring.wait_entered());
  e.command("setup_exit");
  handle_close_request(e.app, e.shell);  // retireStore is shown: ignored
  EXPECT_EQ(e.shell->exit_requests(), 0u);
  retiring.open();
  ASSERT_TRUE(e.shell->wait_for_exit());
  EXPECT_EQ(setups.load(), 1);
  EXPECT_EQ(e.shell->exit_requests(), 1u);
  const auto last = e.states().back();  // the setup ran; its missing executable makes it "failed"
  EXPECT_EQ(last["step"], "place");
}

// The fixture's engine has the product's client, whose hosts refuse every connection: a job that
// fetches the manifest ends on the network screen, and a cancel ends it.
TEST(Jobs, FetchingJobOnTheFixtureMeetsTheNetworkScreen) {
  Engine e;
  start_job(e.app, e.shell, job::Check{NormalStart{}});
  const auto network = [](const std::string& s) { return nlohmann::json::parse(s)["screen"] == "network"; };
  ASSERT_TRUE(e.shell->wait_for_state(network));
  e.command("setup_cancel");
  EXPECT_TRUE(e.shell->wait_for_exit());
  EXPECT_EQ(e.states().back()["screen"], "network");
}

TEST(Jobs, CloseAppWithoutPendingStepDoesNothing) {
  Engine e;
  e.command("setup_close_app_and_continue");
  ASSERT_TRUE(eventually([&] { return !e.app.job_running->load(); }));
  EXPECT_TRUE(e.shell->states().empty());
  EXPECT_TRUE(e.platform->calls().running_lookups.empty());
}

TEST(Jobs, JobsAndExitTaskGetTheLockInRequestOrder) {
  Engine e;
  e.flow().manifest = manifest("1.4.0");
  LockHolder hold(e.app);
  start_job(e.app, e.shell, job::Check{NormalStart{}});
  e.command("setup_maintain", {{"mode", "update"}});
  e.command("setup_cancel");
  hold.release();
  ASSERT_TRUE(e.shell->wait_for_exit());
  ASSERT_TRUE(e.shell->wait_for_states(2));
  const auto states = e.states();
  EXPECT_EQ(states[0]["screen"], "welcome");
  EXPECT_EQ(states[1]["screen"], "failed");
}

TEST(CloseRule, Table) {
  struct Case {
    std::optional<Screen> screen;
    Step step;
    bool busy;
    CloseAction action;
  } cases[] = {
      {std::nullopt, Step::check, true, CloseAction::Exit},
      {Screen::network, Step::download, false, CloseAction::Cancel},
      {Screen::installing, Step::check, true, CloseAction::Cancel},
      {Screen::installing, Step::download, true, CloseAction::Cancel},
      {Screen::installing, Step::retireStore, true, CloseAction::Ignore},
      {Screen::installing, Step::place, true, CloseAction::Ignore},
      {Screen::installing, Step::finish, true, CloseAction::Ignore},
      {Screen::uninstall, Step::check, true, CloseAction::Ignore},
      {Screen::uninstall, Step::check, false, CloseAction::Exit},
      {Screen::welcome, Step::check, true, CloseAction::Exit},
      {Screen::appRunning, Step::place, false, CloseAction::Exit},
      {Screen::doneLaunching, Step::finish, false, CloseAction::Exit},
      {Screen::failed, Step::place, false, CloseAction::Exit},
  };
  for (const auto& c : cases) {
    std::optional<SetupState> s;
    if (c.screen) {
      s = initial_setup_state("x");
      s->screen = *c.screen;
      s->step = c.step;
      s->busy = c.busy;
    }
    EXPECT_EQ(close_action(s), c.action) << (c.screen ? wire_text(*c.screen) : "none") << " " << wire_text(c.step);
  }
}

TEST(CloseRule, DecidesFromThePublishedCopy) {
  {
    Engine e;  // nothing published: exit at once
    handle_close_request(e.app, e.shell);
    EXPECT_EQ(e.shell->exit_requests(), 1u);
    EXPECT_FALSE(e.app.control->cancelled.load());
  }
  {
    Engine e;  // published place while the working state says otherwise: ignored
    e.flow().state.screen = Screen::installing;
    e.flow().state.step = Step::place;
    e.flow().publish();
    e.flow().state.screen = Screen::welcome;
    handle_close_request(e.app, e.shell);
    EXPECT_EQ(e.shell->exit_requests(), 0u);
    EXPECT_FALSE(e.app.control->cancelled.load());
  }
  {
    Engine e;  // download: cancel, then exit once idle
    e.flow().state.screen = Screen::installing;
    e.flow().state.step = Step::download;
    e.flow().publish();
    handle_close_request(e.app, e.shell);
    EXPECT_TRUE(e.app.control->cancelled.load());
    EXPECT_TRUE(e.shell->wait_for_exit());
  }
  {
    SetupApp empty;  // the shell has no SetupApp yet
    auto shell = std::make_shared<testing::FakeShell>();
    handle_close_request(empty, shell);
    EXPECT_EQ(shell->exit_requests(), 1u);
  }
}

}  // namespace
}  // namespace korvalix
