// The single-instance guard: the first start holds the named mutex and its message-only window; a
// second start finds that window by its class and hands over its working folder and arguments.
#include "platform/os/os.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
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
  SecondStart(const std::wstring& id, HandOver me, std::function<void()> pause = nullptr)
      : thread_([this, id, me = std::move(me), pause = std::move(pause)] {
          outcome_ = take_instance_guard(id, me, nullptr, nullptr, pause);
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

// Serves only the messages other threads send to this one, never the posted ones: the first
// instance takes hand-overs but does not get round to acting on them, so its queue stays full.
template <typename Done>
bool serve_sent_only_until(Done done, DWORD ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  while (!done()) {
    if (GetTickCount64() >= end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_SENDMESSAGE);
    MSG msg;
    // A filter that matches no posted message; sent ones are served all the same.
    PeekMessageW(&msg, nullptr, WM_APP + 0x3FFF, WM_APP + 0x3FFF, PM_NOREMOVE);
  }
  return true;
}

// Other programs sending valid hand-overs, each again as soon as it has its answer and `pause_ms`
// have passed.
class Flood {
 public:
  Flood(const std::wstring& id, int threads, DWORD pause_ms = 0) {
    const HWND window = FindWindowExW(HWND_MESSAGE, nullptr, id.c_str(), nullptr);
    for (int i = 0; i < threads; ++i)
      threads_.emplace_back([this, window, pause_ms, i] {
        const std::string message = encode_hand_over(HandOver{"C:\\sel-" + std::to_string(i), {"--flood"}});
        COPYDATASTRUCT data{win32::HAND_OVER_COPYDATA, static_cast<DWORD>(message.size()),
                            const_cast<char*>(message.data())};
        while (!stop_) {
          DWORD_PTR answer = 0;
          if (SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 1000, &answer))
            ++(answer == TRUE ? taken_ : refused_);
          Sleep(pause_ms);
        }
      });
  }
  ~Flood() { stop(); }
  void stop() {
    stop_ = true;
    for (auto& t : threads_)
      if (t.joinable()) t.join();
  }
  int taken() const { return taken_; }
  int refused() const { return refused_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> taken_{0};
  std::atomic<int> refused_{0};
  std::vector<std::thread> threads_;
};

// 48 senders keep the first instance's 16 places full. A real second start during that finds the
// first instance, is refused, tries again for a while and then ends: it never goes on as a second
// setup with a window of its own.
TEST(InstanceGuard, ASecondStartDuringAFloodEndsInsteadOfGoingOnAlone) {
  const std::wstring id = L"app.korvalix.setup.flood-" + std::to_wstring(GetCurrentProcessId());
  std::vector<HandOver> received;
  auto first = take_instance_guard(
      id, HandOver{"C:\\first", {}}, [&](const HandOver& h) { received.push_back(h); }, nullptr);
  ASSERT_TRUE(first.guard) << first.error;

  Flood flood(id, 48, 100);
  ASSERT_TRUE(serve_sent_only_until([&] { return flood.refused() > 0; }, 60000)) << "the queue never filled";
  const HandOver real{"C:\\gerçek", {"--uninstall"}};
  SecondStart second(id, real);
  const bool ended = serve_sent_only_until([&] { return second.finished(); }, 120000);
  flood.stop();
  const win32::GuardOutcome& outcome = second.outcome();
  ASSERT_TRUE(ended);
  EXPECT_FALSE(outcome.guard) << "the second start went on with a guard of its own";
  EXPECT_TRUE(outcome.error.empty()) << outcome.error;

  // Once the first instance serves its messages again it acts on what it took: the 16 places' worth.
  EXPECT_EQ(flood.taken(), static_cast<int>(win32::MAX_PENDING_HAND_OVERS));
  pump_until([&] { return received.size() >= win32::MAX_PENDING_HAND_OVERS; }, 15000);
  EXPECT_EQ(received.size(), win32::MAX_PENDING_HAND_OVERS);
  for (const HandOver& h : received) EXPECT_NE(h, real);
}

// Counts the refusals of one sender's hand-over, seen from inside the first instance's window.
struct RefusalCounter {
  static inline WNDPROC original = nullptr;
  static inline std::atomic<int> refused{0};
  static inline std::string watched;
  static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    const LRESULT r = CallWindowProcW(original, hwnd, msg, wparam, lparam);
    if (msg == WM_COPYDATA && r == FALSE) {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      const auto h = decode_hand_over(std::string_view(static_cast<const char*>(data->lpData), data->cbData));
      if (h && h->working_dir == watched) ++refused;
    }
    return r;
  }
};

// A queue that is full when the second start comes but frees up a moment later: the start's next
// try is taken.
TEST(InstanceGuard, ARefusedHandOverIsTriedAgainAndTakenOnceThereIsRoom) {
  const std::wstring id = L"app.korvalix.setup.full-" + std::to_wstring(GetCurrentProcessId());
  std::vector<HandOver> received;
  auto first = take_instance_guard(
      id, HandOver{"C:\\first", {}}, [&](const HandOver& h) { received.push_back(h); }, nullptr);
  ASSERT_TRUE(first.guard) << first.error;
  const HWND window = first.guard->window();
  RefusalCounter::watched = "C:\\yeniden";
  RefusalCounter::refused = 0;
  RefusalCounter::original =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RefusalCounter::proc)));

  {
    Flood fill(id, 1);
    ASSERT_TRUE(serve_sent_only_until([&] { return fill.refused() > 0; }, 60000)) << "the queue never filled";
  }
  const HandOver real{"C:\\yeniden", {"--x"}};
  SecondStart second(id, real);
  ASSERT_TRUE(serve_sent_only_until([&] { return RefusalCounter::refused > 0; }, 60000));

  ASSERT_TRUE(pump_until([&] { return second.finished(); }, 60000));
  const win32::GuardOutcome& outcome = second.outcome();
  EXPECT_FALSE(outcome.guard) << "the second start went on with a guard of its own";
  pump_until([&] { return !received.empty() && received.back() == real; }, 15000);
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.back(), real);
  EXPECT_EQ(received.size(), win32::MAX_PENDING_HAND_OVERS + 1);
  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RefusalCounter::original));
}

// Whether a thread other than the caller owns the mutex of the guard `id`.
bool owned_elsewhere(const std::wstring& id) {
  bool owned = false;
  std::thread([&] {
    HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, (L"Local\\" + id).c_str());
    if (!m) return;
    const DWORD r = WaitForSingleObject(m, 0);
    owned = r == WAIT_TIMEOUT;
    if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) ReleaseMutex(m);
    CloseHandle(m);
  }).join();
  return owned;
}

TEST(InstanceGuard, WithoutTheFirstInstancesWindowTheStartGoesOnAlone) {
  const std::wstring id = L"app.korvalix.setup.lonely-" + std::to_wstring(GetCurrentProcessId());
  // The mutex is there but nobody owns it (a first instance that ended while a handle to it lives
  // on): this start goes on alone at once, as the guard's owner, so the next start hands over to it.
  HANDLE held = CreateMutexW(nullptr, FALSE, (L"Local\\" + id).c_str());
  ASSERT_TRUE(held);
  int pauses = 0;
  std::optional<HandOver> received;
  auto outcome = take_instance_guard(
      id, HandOver{"C:\\", {}}, [&](const HandOver& h) { received = h; }, nullptr, [&] { ++pauses; });
  EXPECT_TRUE(outcome.guard) << outcome.error;
  EXPECT_EQ(pauses, 0);
  EXPECT_TRUE(owned_elsewhere(id));
  CloseHandle(held);

  const HandOver sent{"C:\\sonraki", {}};
  SecondStart next(id, sent);
  expect_handed_over(next, received, sent);
}

// A first instance that holds the guard owns its mutex, and it makes its window just after: a start
// in between looks for that window again rather than going on as a second setup.
TEST(InstanceGuard, AFirstInstanceWhoseWindowIsNotThereYetStillGetsTheHandOver) {
  const std::wstring id = L"app.korvalix.setup.early-" + std::to_wstring(GetCurrentProcessId());
  HANDLE owned = CreateMutexW(nullptr, TRUE, (L"Local\\" + id).c_str());  // this thread is the first instance
  ASSERT_TRUE(owned);
  HANDLE missed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE window_made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const HandOver sent{"C:\\erken", {"--x"}};
  // Its pause says it found no window, and lasts until the window is there.
  SecondStart second(id, sent, [&] {
    SetEvent(missed);
    WaitForSingleObject(window_made, 60000);
  });
  ASSERT_TRUE(pump_until([&] { return WaitForSingleObject(missed, 0) == WAIT_OBJECT_0 || second.finished(); }, 60000));
  ASSERT_FALSE(second.finished() && second.outcome().guard) << "the second start went on as a second setup";

  std::optional<HandOver> received;
  auto first = take_instance_guard(id, HandOver{"C:\\first", {}}, [&](const HandOver& h) { received = h; }, nullptr);
  ASSERT_TRUE(first.guard) << first.error;
  SetEvent(window_made);
  expect_handed_over(second, received, sent);
  first.guard.reset();
  ReleaseMutex(owned);
  CloseHandle(owned);
  CloseHandle(missed);
  CloseHandle(window_made);
}

// Owns the guard's mutex on a thread of its own, as a first instance does, and never makes a window.
class MutexHolder {
 public:
  explicit MutexHolder(const std::wstring& id)
      : stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), held_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    thread_ = std::thread([this, id] {
      HANDLE m = CreateMutexW(nullptr, TRUE, (L"Local\\" + id).c_str());
      SetEvent(held_);
      WaitForSingleObject(stop_, 120000);
      CloseHandle(m);  // ends without letting go: the mutex is abandoned with the thread
    });
    WaitForSingleObject(held_, 60000);
  }
  ~MutexHolder() { end(); }
  void end() {
    SetEvent(stop_);
    if (thread_.joinable()) thread_.join();
  }

 private:
  HANDLE stop_;
  HANDLE held_;
  std::thread thread_;
};

TEST(InstanceGuard, AHolderWhoseWindowNeverComesIsLookedForAWhileThenTheStartGoesOnAlone) {
  const std::wstring id = L"app.korvalix.setup.hung-" + std::to_wstring(GetCurrentProcessId());
  MutexHolder holder(id);
  int pauses = 0;
  auto outcome = take_instance_guard(id, HandOver{"C:\\", {}}, nullptr, nullptr, [&] {
    ++pauses;
    Sleep(1);
  });
  EXPECT_TRUE(outcome.guard) << outcome.error;
  EXPECT_EQ(pauses, HAND_OVER_TRIES - 1);
}

TEST(InstanceGuard, AHolderThatEndsBeforeItsWindowComesLeavesTheGuardToTheStart) {
  const std::wstring id = L"app.korvalix.setup.ended-" + std::to_wstring(GetCurrentProcessId());
  MutexHolder holder(id);
  int pauses = 0;
  auto outcome = take_instance_guard(id, HandOver{"C:\\", {}}, nullptr, nullptr, [&] {
    if (++pauses == 1) holder.end();
  });
  EXPECT_TRUE(outcome.guard) << outcome.error;
  EXPECT_EQ(pauses, 1);
  EXPECT_TRUE(owned_elsewhere(id)) << "the start that went on does not own the guard";
}

// Two programs started at the same moment, twenty times: one goes on as the setup, the other hands
// over to it. The first of the two takes the mutex before its window exists, which the other may
// see in between.
TEST(InstanceGuard, TwoStartsAtTheSameMomentMakeOneSetup) {
  const std::filesystem::path poker = wintest::fixture(L"korvalix_guard_poker.exe");
  constexpr int PAIRS = 20;
  int two_setups = 0;
  std::vector<std::string> odd;
  for (int pair = 0; pair < PAIRS; ++pair) {
    const std::wstring id =
        L"app.korvalix.setup.pair-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(pair);
    const auto name = [&](const wchar_t* what) { return L"Local\\" + id + what; };
    HANDLE ready = CreateSemaphoreW(nullptr, 0, 2, name(L".ready").c_str());
    HANDLE setups = CreateSemaphoreW(nullptr, 0, 2, name(L".setups").c_str());
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, name(L".go").c_str());
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, name(L".stop").c_str());
    ASSERT_TRUE(ready && setups && go && stop);

    HANDLE starts[2] = {};
    for (HANDLE& p : starts) {
      std::wstring line = L"\"" + poker.wstring() + L"\" --take " + id;
      STARTUPINFOW si{};
      si.cb = sizeof(si);
      PROCESS_INFORMATION pi{};
      ASSERT_TRUE(CreateProcessW(poker.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
      CloseHandle(pi.hThread);
      p = pi.hProcess;
    }
    // Both are at the starting line before either goes.
    for (int i = 0; i < 2; ++i) ASSERT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0) << "pair " << pair;
    SetEvent(go);

    // Until both have ended, or both have said they took the guard.
    int took = 0;
    const ULONGLONG end = GetTickCount64() + 120000;
    while (WaitForMultipleObjects(2, starts, TRUE, 20) == WAIT_TIMEOUT && took < 2 && GetTickCount64() < end)
      while (WaitForSingleObject(setups, 0) == WAIT_OBJECT_0) ++took;
    SetEvent(stop);
    DWORD codes[2] = {99, 99};
    for (int i = 0; i < 2; ++i) {
      if (WaitForSingleObject(starts[i], 30000) != WAIT_OBJECT_0) TerminateProcess(starts[i], 98);
      WaitForSingleObject(starts[i], 30000);
      GetExitCodeProcess(starts[i], &codes[i]);
      CloseHandle(starts[i]);
    }
    const bool both_setups = (codes[0] == 10 || codes[0] == 11) && (codes[1] == 10 || codes[1] == 11);
    if (both_setups) ++two_setups;
    const bool one_each = (codes[0] == 0 && codes[1] == 10) || (codes[0] == 10 && codes[1] == 0);
    if (!one_each && !both_setups)
      odd.push_back("pair " + std::to_string(pair) + ": " + std::to_string(codes[0]) + " " + std::to_string(codes[1]));
    for (HANDLE h : {ready, setups, go, stop}) CloseHandle(h);
  }
  EXPECT_EQ(two_setups, 0) << "pairs with two setups, of " << PAIRS;
  EXPECT_TRUE(odd.empty()) << "exit codes (0 handed over, 10 setup that got it, 11 setup that did not): "
                           << ::testing::PrintToString(odd);
}

}  // namespace
}  // namespace korvalix
