// os.h comes first: windows.h defines macros that clash with some of its names.
#include "platform/os/os.h"

#include "shell/win32/instance_guard.h"

#include "platform/os/win32/wide.h"

namespace korvalix::win32 {

struct GuardAccess {
  // Every message here may come from any process on the desktop: nothing it carries is trusted.
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto* guard = reinterpret_cast<InstanceGuard*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (msg == WM_NCCREATE) {
      guard = static_cast<InstanceGuard*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(guard));
    }
    if (guard && (msg == WM_COPYDATA || msg == InstanceGuard::WM_HAND_OVER || msg == InstanceGuard::WM_RUN_POSTED)) {
      try {
        return handle(*guard, hwnd, msg, lparam);
      } catch (...) {
        return 0;  // what failed is dropped; the window procedure goes on serving
      }
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
  }

  static LRESULT handle(InstanceGuard& guard, HWND hwnd, UINT msg, LPARAM lparam) {
    if (msg == WM_COPYDATA) {
      // The system copies the sender's bytes into this process: the structure and its data are
      // readable here, whatever the sender put in them.
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      if (!data || data->dwData != HAND_OVER_COPYDATA || data->cbData > MAX_HAND_OVER_BYTES ||
          (data->cbData > 0 && !data->lpData))
        return FALSE;
      std::optional<HandOver> h =
          decode_hand_over(std::string_view(static_cast<const char*>(data->lpData), data->cbData));
      if (!h || guard.pending_.size() >= MAX_PENDING_HAND_OVERS) return FALSE;
      guard.pending_.push_back(std::move(*h));
      // The sender waits for this answer: act after it has been given.
      PostMessageW(hwnd, InstanceGuard::WM_HAND_OVER, 0, 0);
      return TRUE;
    }
    if (msg == InstanceGuard::WM_HAND_OVER) {
      while (!guard.pending_.empty()) {
        const HandOver h = std::move(guard.pending_.front());
        guard.pending_.pop_front();
        if (guard.on_hand_over_) guard.on_hand_over_(h);
      }
      return 0;
    }
    if (guard.on_run_posted_) guard.on_run_posted_();  // WM_RUN_POSTED: runs what this process queued
    return 0;
  }

  static std::unique_ptr<InstanceGuard> make() { return std::unique_ptr<InstanceGuard>(new InstanceGuard()); }
  static os::win32::Handle& mutex(InstanceGuard& g) { return g.mutex_; }
  static bool& owns_mutex(InstanceGuard& g) { return g.owns_mutex_; }
  static os::win32::WindowHandle& window(InstanceGuard& g) { return g.window_; }
  static void set(InstanceGuard& g, InstanceGuard::OnHandOver h, std::function<void()> r) {
    g.on_hand_over_ = std::move(h);
    g.on_run_posted_ = std::move(r);
  }
};

InstanceGuard::~InstanceGuard() {
  // The window goes first, then the mutex is released; the handle closes after this body.
  window_.reset();
  if (mutex_ && owns_mutex_) ReleaseMutex(mutex_.get());
}

namespace {

HandOverReply hand_over_to(HWND first, const HandOver& me) {
  const std::string message = encode_hand_over(me);
  // Cannot happen with a real command line; the first instance would refuse it every time.
  if (message.size() > MAX_HAND_OVER_BYTES) return HandOverReply::Refused;
  COPYDATASTRUCT data{HAND_OVER_COPYDATA, static_cast<DWORD>(message.size()), const_cast<char*>(message.data())};
  // The first instance may bring its window to the front.
  DWORD pid = 0;
  GetWindowThreadProcessId(first, &pid);
  if (pid) AllowSetForegroundWindow(pid);
  // A first instance busy for a few seconds (the system would call it "not responding") still takes
  // the hand-over once it serves its messages again; only one that stays silent for 10 s is given up.
  DWORD_PTR answer = 0;
  SetLastError(ERROR_SUCCESS);
  if (SendMessageTimeoutW(first, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, HAND_OVER_ANSWER_MS,
                          &answer) == 0)
    return IsWindow(first) ? HandOverReply::Unanswered : HandOverReply::Gone;
  return answer == TRUE ? HandOverReply::Taken : HandOverReply::Refused;
}

// The first instance's window, looked up afresh for every try: it may not have made it yet, or
// have ended meanwhile. Without a window, whoever owns the mutex is a first instance that has only
// just taken it (the window comes next); a mutex that nobody owns any more becomes this start's.
HandOverReply try_hand_over(InstanceGuard& guard, const std::wstring& identifier, const HandOver& me) {
  if (HWND first = FindWindowExW(HWND_MESSAGE, nullptr, identifier.c_str(), nullptr)) {
    const HandOverReply reply = hand_over_to(first, me);
    if (reply != HandOverReply::Gone) return reply;
  }
  switch (WaitForSingleObject(GuardAccess::mutex(guard).get(), 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // its owner ended without letting go
      GuardAccess::owns_mutex(guard) = true;
      return HandOverReply::Gone;
    case WAIT_TIMEOUT:
      return HandOverReply::NoWindowYet;
    default:
      return HandOverReply::Gone;
  }
}

}  // namespace

GuardOutcome take_instance_guard(const std::wstring& identifier, const HandOver& me,
                                 InstanceGuard::OnHandOver on_hand_over, std::function<void()> on_run_posted,
                                 const std::function<void()>& pause) {
  GuardOutcome out;
  auto guard = GuardAccess::make();
  GuardAccess::set(*guard, std::move(on_hand_over), std::move(on_run_posted));

  // Local\: one guard per user session, like the per-user install. The first instance owns the
  // mutex for as long as it runs, so a later start can tell a first instance that is still setting
  // up its window from one that has ended.
  const std::wstring mutex_name = L"Local\\" + identifier;
  GuardAccess::mutex(*guard) = os::win32::Handle(CreateMutexW(nullptr, TRUE, mutex_name.c_str()));
  const bool another = GetLastError() == ERROR_ALREADY_EXISTS;
  GuardAccess::owns_mutex(*guard) = GuardAccess::mutex(*guard) && !another;
  // Found, the first instance gets the hand-over or this start ends all the same: a second setup
  // beside the first is never what the user asked for.
  const std::function<void()> between_tries = pause ? pause : [] { Sleep(HAND_OVER_PAUSE_MS); };
  if (another && GuardAccess::mutex(*guard) &&
      hand_over_with_retries([&] { return try_hand_over(*guard, identifier, me); }, between_tries) ==
          SecondStart::HandedOver)
    return out;

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &GuardAccess::window_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = identifier.c_str();
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    out.error = "ileti penceresi sınıfı kaydedilemedi: " + os::win32::last_error_text();
    return out;
  }
  GuardAccess::window(*guard) = os::win32::WindowHandle(CreateWindowExW(
      0, identifier.c_str(), identifier.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, guard.get()));
  if (!guard->window()) {
    out.error = "ileti penceresi açılamadı: " + os::win32::last_error_text();
    return out;
  }
  out.guard = std::move(guard);
  return out;
}

}  // namespace korvalix::win32
