/*
 * Records what the engine sends to the shell under one mutex, and every change notifies one
 * condition variable that the tests' waits share. State payloads and other event names go to
 * separate lists. when_drawn callbacks are kept while hold_drawn is set and run by release_drawn.
 * capture builds a Responder that stores a command's result into a shared Answer.
 */
#include "fake_shell.h"

namespace korvalix::testing {

void FakeShell::emit(std::string_view event, std::string payload) {
  const bool state = event == "setup://state";
  std::optional<std::string> seen;
  // Copied before the payload is moved into the list, and only when a hook is set.
  if (state && on_published) seen = payload;
  {
    std::lock_guard l(m_);
    if (state) {
      states_.push_back(std::move(payload));
    } else {
      other_.emplace_back(event);
    }
    cv_.notify_all();
  }
  // Outside the lock: the hook may run commands that read the recorded states.
  if (seen) on_published(*seen);
}

void FakeShell::request_exit() {
  std::lock_guard l(m_);
  ++exits_;
  cv_.notify_all();
}

void FakeShell::when_drawn(std::function<void()> done) {
  {
    std::lock_guard l(m_);
    // Read under the lock that release_drawn uses to clear it, so a callback cannot be kept after
    // release_drawn has taken the list.
    if (hold_drawn) {
      drawn_.push_back(std::move(done));
      cv_.notify_all();
      return;
    }
  }
  // Runs outside the lock, so a callback that emits events does not block on m_.
  done();
}

std::size_t FakeShell::release_drawn() {
  std::vector<std::function<void()>> kept;
  {
    std::lock_guard l(m_);
    hold_drawn = false;
    kept.swap(drawn_);
  }
  // Runs outside the lock for the same reason; the return counts the callbacks run.
  for (auto& done : kept) done();
  return kept.size();
}

bool FakeShell::wait_for_drawn_ask(std::chrono::milliseconds limit) {
  std::unique_lock l(m_);
  return cv_.wait_for(l, limit, [&] { return !drawn_.empty(); });
}

std::optional<std::filesystem::path> FakeShell::pick_folder(std::string_view title,
                                                            const std::optional<std::filesystem::path>& start) {
  {
    std::lock_guard l(m_);
    dialogs_.emplace_back(std::string(title), start);
  }
  return folder_answer();
}

std::vector<std::string> FakeShell::states() {
  std::lock_guard l(m_);
  return states_;
}

std::size_t FakeShell::exit_requests() {
  std::lock_guard l(m_);
  return exits_;
}

std::vector<std::string> FakeShell::other_events() {
  std::lock_guard l(m_);
  return other_;
}

std::vector<std::pair<std::string, std::optional<std::filesystem::path>>> FakeShell::dialogs() {
  std::lock_guard l(m_);
  return dialogs_;
}

bool FakeShell::wait_for_states(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock l(m_);
  return cv_.wait_for(l, limit, [&] { return states_.size() >= count; });
}

bool FakeShell::wait_for_exit(std::chrono::milliseconds limit) {
  std::unique_lock l(m_);
  return cv_.wait_for(l, limit, [&] { return exits_ > 0; });
}

std::optional<std::string> FakeShell::wait_for_state(const std::function<bool(const std::string&)>& match,
                                                     std::chrono::milliseconds limit) {
  std::unique_lock l(m_);
  std::optional<std::string> found;
  // Rescans every state on each wake, so the earliest matching state in delivery order is
  // returned, or nullopt after the limit.
  cv_.wait_for(l, limit, [&] {
    for (const auto& s : states_) {
      if (match(s)) {
        found = s;
        return true;
      }
    }
    return false;
  });
  return found;
}

Responder capture(std::shared_ptr<Answer> answer) {
  Responder r;
  // Both resolve and reject increment calls, so wait_for_answer ends on either; a second call
  // overwrites the stored value.
  r.resolve = [answer](std::string json) {
    std::lock_guard l(answer->m);
    answer->resolved = std::move(json);
    ++answer->calls;
    answer->cv.notify_all();
  };
  r.reject = [answer](std::string error) {
    std::lock_guard l(answer->m);
    answer->rejected = std::move(error);
    ++answer->calls;
    answer->cv.notify_all();
  };
  return r;
}

bool wait_for_answer(Answer& answer, std::chrono::milliseconds limit) {
  std::unique_lock l(answer.m);
  return answer.cv.wait_for(l, limit, [&] { return answer.calls > 0; });
}

}  // namespace korvalix::testing
