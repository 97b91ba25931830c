/*
 * Implements Gate with one mutex and condition variable, and the FakePlatform methods that record
 * their arguments under a mutex. Methods with a hook call it after recording; launch_app and
 * shell_open only record. calls() copies the record under the same lock.
 */
#include "fake_platform.h"

namespace korvalix::testing {

void Gate::pass() {
  std::unique_lock l(m_);
  entered_ = true;
  cv_.notify_all();
  // The notify wakes wait_entered before this thread blocks; if open already ran, pass returns at
  // once.
  cv_.wait(l, [&] { return open_; });
}

void Gate::open() {
  std::lock_guard l(m_);
  open_ = true;
  cv_.notify_all();
}

bool Gate::wait_entered(std::chrono::milliseconds limit) {
  std::unique_lock l(m_);
  return cv_.wait_for(l, limit, [&] { return entered_; });
}

std::vector<Pid> FakePlatform::find_running_app_pids(const std::filesystem::path& exe_path,
                                                     const std::optional<StorePackage>&, bool include_store) const {
  {
    std::lock_guard l(m_);
    calls_.running_lookups.emplace_back(exe_path, include_store);
  }
  // The hook runs after the lock is dropped, so it may call calls() without deadlock.
  return on_find_running(exe_path, include_store);
}

bool FakePlatform::kill_pids(const std::vector<Pid>& pids) const {
  {
    std::lock_guard l(m_);
    calls_.killed.push_back(pids);
  }
  return on_kill(pids);
}

std::expected<void, std::string> FakePlatform::launch_app(const std::filesystem::path& folder,
                                                          const std::string& main_binary) const {
  std::lock_guard l(m_);
  calls_.launched.emplace_back(folder, main_binary);
  return {};
}

void FakePlatform::shell_open(const std::string& target) const {
  std::lock_guard l(m_);
  calls_.opened.push_back(target);
}

std::optional<std::string> FakePlatform::environment(std::string_view name) const {
  // Returns the first pair whose name matches exactly, case included.
  for (const auto& [k, v] : env) {
    if (k == name) return v;
  }
  return std::nullopt;
}

FakePlatform::Calls FakePlatform::calls() const {
  std::lock_guard l(m_);
  return calls_;
}

}  // namespace korvalix::testing
