#pragma once
// A setup engine over the fake shell and the fake platform, for tests that drive jobs and
// commands. The start-up check is not started: tests start the jobs they need. Its HTTP client is the
// product's, with both download hosts led to a loopback port that refuses every connection: a job
// that fetches meets network errors (tests that need answers point flow().cdn_client elsewhere).
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "fake_platform.h"
#include "fake_shell.h"
#include "flow.h"

namespace korvalix::testing {

// Delays short enough for tests; the network wait is long so that only a wake or a cancel ends it.
Timings test_timings();

struct Engine {
  explicit Engine(Timings timings = test_timings(), std::string default_location = "/home/u/.local/share/Korvalix");
  ~Engine();
  Engine(const Engine&) = delete;

  // Working state before any job runs (or after all have ended).
  FlowState& flow() { return app.flow->unsafe_value(); }

  // Runs a command; returns its answer (waits for the asynchronous one).
  std::shared_ptr<Answer> command(std::string_view name, const nlohmann::json& args = nlohmann::json::object(),
                                  bool* known = nullptr);

  // The published states as parsed JSON.
  std::vector<nlohmann::json> states();

  std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
  std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
  SetupApp app;

 private:
  std::shared_ptr<void> refusing_port_;  // what the client's hosts lead to
};

// Holds the job lock from a task of the runtime until released, so later jobs queue behind it.
class LockHolder {
 public:
  explicit LockHolder(const SetupApp& app);
  // Released at the end of a test too: a task still holding would be left behind by the stopped
  // runtime, in a cycle with it. Tests that queue a job behind the holder let that job end.
  ~LockHolder() { release(); }
  // Returns once the holding task has ended, so a runtime stopped next leaves no task of it behind.
  void release();

 private:
  std::shared_ptr<Notification> release_;
  std::shared_ptr<Gate> acquired_;
  std::shared_ptr<std::promise<void>> ended_ = std::make_shared<std::promise<void>>();
};

// Bounded polling for conditions without an event to wait on (a flag cleared by another thread).
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace korvalix::testing
