// The single-instance guard: the first start holds the named mutex and its message-only window; a
// second start finds that window by its class and hands over its working folder and arguments.
#include "platform/os/os.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <thread>

#include "shell/win32/instance_guard.h"

namespace korvalix {
namespace {

using win32::take_instance_guard;

// Serves the calling thread's messages until `done` or the bound.
template <typename Done>
bool pump_until(Done done, DWORD ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  while (!done()) {
    if (GetTickCount64() >= end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  return true;
}

TEST(InstanceGuard, SecondStartHandsOverItsFolderAndArgumentsToTheFirst) {
  const std::wstring id = L"app.korvalix.setup.test-" + std::to_wstring(GetCurrentProcessId());
  std::optional<HandOver> received;
  int posted_runs = 0;
  auto first = take_instance_guard(
      id, HandOver{"C:\\first", {}}, [&](const HandOver& h) { received = h; }, [&] { ++posted_runs; });
  ASSERT_TRUE(first.guard) << first.error;

  // The second start comes from another thread, as it would from another process: it blocks
  // in its hand-over until the first instance's thread has taken the message.
  const HandOver second{"D:\\çalışma klasörü", {"--uninstall", "ş ğ", ""}};
  win32::GuardOutcome outcome;
  std::atomic<bool> finished{false};
  std::thread other([&] {
    outcome = take_instance_guard(id, second, nullptr, nullptr);
    finished = true;
  });
  const bool handed_over = pump_until([&] { return finished && received.has_value(); }, 15000);
  other.join();  // its hand-over gives up after 10 s at the most
  ASSERT_TRUE(handed_over) << (outcome.guard ? "the second start took a guard of its own" : outcome.error);
  EXPECT_FALSE(outcome.guard);
  EXPECT_TRUE(outcome.error.empty()) << outcome.error;
  EXPECT_EQ(received, second);

  // Posted work reaches the first instance's thread through the same window.
  PostMessageW(first.guard->window(), win32::InstanceGuard::WM_RUN_POSTED, 0, 0);
  EXPECT_TRUE(pump_until([&] { return posted_runs == 1; }, 5000));
}

TEST(InstanceGuard, WithoutTheFirstInstancesWindowTheStartGoesOnAlone) {
  const std::wstring id = L"app.korvalix.setup.lonely-" + std::to_wstring(GetCurrentProcessId());
  // Someone holds the mutex but has no window (a first instance still starting up).
  HANDLE held = CreateMutexW(nullptr, FALSE, (L"Local\\" + id).c_str());
  ASSERT_TRUE(held);
  auto outcome = take_instance_guard(id, HandOver{"C:\\", {}}, nullptr, nullptr);
  EXPECT_TRUE(outcome.guard) << outcome.error;
  CloseHandle(held);
}

}  // namespace
}  // namespace korvalix
