#pragma once
// An in-memory shell for engine tests: records events and exit requests, answers the folder
// dialog from a script.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace korvalix::testing {

class FakeShell : public Shell {
 public:
  void emit(std::string_view event, std::string payload) override;
  void request_exit() override;
  // Calls `done` at once, or keeps it while `hold_drawn` (a page that draws late) until
  // release_drawn().
  void when_drawn(std::function<void()> done) override;
  std::optional<std::filesystem::path> pick_folder(std::string_view title,
                                                   const std::optional<std::filesystem::path>& start) override;

  // Payloads of "setup://state" events, in delivery order.
  std::vector<std::string> states();
  std::size_t exit_requests();

  // Wait (bounded, so a broken engine fails instead of hanging) until the condition holds.
  bool wait_for_states(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20));
  bool wait_for_exit(std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Waits until a state payload satisfies the predicate; returns it.
  std::optional<std::string> wait_for_state(const std::function<bool(const std::string&)>& match,
                                            std::chrono::milliseconds limit = std::chrono::seconds(20));

  // What the folder dialog answers; the title and start folder it was shown with are recorded.
  std::function<std::optional<std::filesystem::path>()> folder_answer = [] {
    return std::optional<std::filesystem::path>{};
  };
  std::vector<std::pair<std::string, std::optional<std::filesystem::path>>> dialogs();

  // Called on the publishing thread with each state, once it is recorded (set before jobs run).
  std::function<void(const std::string&)> on_published;

  // Other event names seen (everything but "setup://state").
  std::vector<std::string> other_events();

  std::atomic<bool> hold_drawn{false};
  // Calls the kept callbacks; returns how many there were.
  std::size_t release_drawn();
  // Waits (bounded) until a callback is kept.
  bool wait_for_drawn_ask(std::chrono::milliseconds limit = std::chrono::seconds(20));

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> states_;
  std::vector<std::string> other_;
  std::size_t exits_ = 0;
  std::vector<std::function<void()>> drawn_;
  std::vector<std::pair<std::string, std::optional<std::filesystem::path>>> dialogs_;
};

// What a command answered.
struct Answer {
  std::mutex m;
  std::condition_variable cv;
  std::optional<std::string> resolved;
  std::optional<std::string> rejected;
  int calls = 0;
};
Responder capture(std::shared_ptr<Answer> answer);
// Waits (bounded) for the answer of an asynchronous command.
bool wait_for_answer(Answer& answer, std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace korvalix::testing
