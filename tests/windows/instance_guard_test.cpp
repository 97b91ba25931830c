// The single-instance guard: the first start holds the named mutex and its message-only window; a
// second start finds that window by its class and hands over its working folder and arguments.
#include "platform/os/os.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "shell/win32/instance_guard.h"
#include "support/win_test.h"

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

// A second start on another thread, as it would come from another process: it blocks in its
// hand-over until the first instance's thread has taken the message.
class SecondStart {
 public:
  SecondStart(const std::wstring& id, HandOver me)
      : thread_([this, id, me = std::move(me)] {
          outcome_ = take_instance_guard(id, me, nullptr, nullptr);
          finished_ = true;
        }) {}
  ~SecondStart() {
    if (thread_.joinable()) thread_.join();
  }
  bool finished() const { return finished_; }
  // Its hand-over gives up after 10 s at the most.
  const win32::GuardOutcome& outcome() {
    thread_.join();
    return outcome_;
  }

 private:
  win32::GuardOutcome outcome_;
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

// Serves the first instance's messages until the second start has handed over, and checks how it ended.
void expect_handed_over(SecondStart& second, const std::optional<HandOver>& received, const HandOver& sent) {
  const bool handed_over = pump_until([&] { return second.finished() && received.has_value(); }, 15000);
  const win32::GuardOutcome& outcome = second.outcome();
  ASSERT_TRUE(handed_over) << (outcome.guard ? "the second start took a guard of its own" : outcome.error);
  EXPECT_FALSE(outcome.guard);
  EXPECT_TRUE(outcome.error.empty()) << outcome.error;
  EXPECT_EQ(received, sent);
}

TEST(InstanceGuard, SecondStartHandsOverItsFolderAndArgumentsToTheFirst) {
  const std::wstring id = L"app.korvalix.setup.test-" + std::to_wstring(GetCurrentProcessId());
  std::optional<HandOver> received;
  int posted_runs = 0;
  auto first = take_instance_guard(
      id, HandOver{"C:\\first", {}}, [&](const HandOver& h) { received = h; }, [&] { ++posted_runs; });
  ASSERT_TRUE(first.guard) << first.error;

  const HandOver sent{"D:\\çalışma klasörü", {"--uninstall", "ş ğ", ""}};
  SecondStart second(id, sent);
  ASSERT_NO_FATAL_FAILURE(expect_handed_over(second, received, sent));

  // Posted work reaches the first instance's thread through the same window.
  PostMessageW(first.guard->window(), win32::InstanceGuard::WM_RUN_POSTED, 0, 0);
  EXPECT_TRUE(pump_until([&] { return posted_runs == 1; }, 5000));
}

// A first instance whose thread has not served its messages for a few seconds (past the 5 s after
// which the system calls a window "not responding") is busy, not gone: the second start waits for it
// rather than going on as a second installer beside it.
TEST(InstanceGuard, FirstInstanceBusyForSecondsStillTakesTheHandOver) {
  const std::wstring id = L"app.korvalix.setup.busy-" + std::to_wstring(GetCurrentProcessId());
  std::optional<HandOver> received;
  auto first =
      take_instance_guard(id, HandOver{"C:\\first", {}}, [&](const HandOver& h) { received = h; }, nullptr);
  ASSERT_TRUE(first.guard) << first.error;
  pump_until([] { return false; }, 100);
  Sleep(5500);

  const HandOver sent{"C:\\ikinci", {}};
  SecondStart second(id, sent);
  Sleep(1000);  // the hand-over arrives while the first thread is still busy
  expect_handed_over(second, received, sent);
}

// The guard's window is found by its class name, so any program on the desktop can send it
// anything: a junk pointer in the hand-over message, copy-data that is not a hand-over. The first
// instance takes none of it, keeps running, and still takes a real hand-over afterwards.
TEST(InstanceGuard, MessagesFromAnotherProgramCannotCrashOrFoolTheFirstInstance) {
  const std::wstring id = L"app.korvalix.setup.poked-" + std::to_wstring(GetCurrentProcessId());
  std::vector<HandOver> received;
  int posted_runs = 0;
  auto first = take_instance_guard(
      id, HandOver{"C:\\first", {}}, [&](const HandOver& h) { received.push_back(h); }, [&] { ++posted_runs; });
  ASSERT_TRUE(first.guard) << first.error;

  const std::filesystem::path poker = wintest::fixture(L"korvalix_guard_poker.exe");
  std::wstring line = L"\"" + poker.wstring() + L"\" " + id;
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(poker.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  CloseHandle(pi.hThread);
  const bool ended = pump_until([&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; }, 60000);
  DWORD code = 99;
  GetExitCodeProcess(pi.hProcess, &code);
  if (!ended) TerminateProcess(pi.hProcess, 99);
  CloseHandle(pi.hProcess);
  ASSERT_TRUE(ended);
  EXPECT_EQ(code, 0u) << "1: the window was not found, 2: a malformed copy-data message was accepted, 3: one "
                         "went unanswered";

  // What the other program posted is served before a message posted after it ended.
  PostMessageW(first.guard->window(), win32::InstanceGuard::WM_RUN_POSTED, 0, 0);
  ASSERT_TRUE(pump_until([&] { return posted_runs >= 2; }, 5000));  // its own junk one and ours
  EXPECT_TRUE(received.empty());

  const HandOver sent{"C:\\sonra", {"--x"}};
  SecondStart second(id, sent);
  ASSERT_TRUE(pump_until([&] { return second.finished() && !received.empty(); }, 15000));
  EXPECT_FALSE(second.outcome().guard);
  EXPECT_EQ(received, std::vector<HandOver>{sent});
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
