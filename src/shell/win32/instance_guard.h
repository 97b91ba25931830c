#pragma once
// The single-instance guard on Windows: a named mutex says whether another instance runs, and its
// message-only window (found by its class, both named after the application identifier) takes a
// second start's working folder and arguments through WM_COPYDATA.
#include <windows.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "platform/os/win32/handles.h"
#include "shell/single_instance.h"

namespace korvalix::win32 {

// Identifies our WM_COPYDATA among others the window might be sent.
inline constexpr ULONG_PTR HAND_OVER_COPYDATA = 0x4B565331;  // "KVS1"
// A working folder and a command line fit (each is at most 32,767 UTF-16 units, 3 bytes each in UTF-8).
inline constexpr std::size_t MAX_HAND_OVER_BYTES = 256 * 1024;
// Hand-overs waiting for the window's thread; more than this many at once is a flood, not a user.
inline constexpr std::size_t MAX_PENDING_HAND_OVERS = 16;

class InstanceGuard {
 public:
  using OnHandOver = std::function<void(const HandOver&)>;
  // Posted closures run on the window's thread when it gets this message.
  static constexpr UINT WM_RUN_POSTED = WM_APP + 1;
  // Hand-overs are waiting, to be acted on after their senders have had their answers. The
  // window is found by its class name, so any process may post this: it carries nothing.
  static constexpr UINT WM_HAND_OVER = WM_APP + 2;

  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;
  ~InstanceGuard();

  HWND window() const { return window_.get(); }

 private:
  friend struct GuardAccess;
  InstanceGuard() = default;
  os::win32::Handle mutex_;
  bool owns_mutex_ = false;  // owned by the thread that took the guard
  os::win32::WindowHandle window_;
  OnHandOver on_hand_over_;
  std::function<void()> on_run_posted_;
  std::deque<HandOver> pending_;  // the window's thread only
};

struct GuardOutcome {
  std::unique_ptr<InstanceGuard> guard;  // empty when this start was handed over
  std::string error;                     // why the guard could not be set up (guard empty too)
};

// Takes the guard named `identifier`, or hands `me` over to the instance holding it. A first
// instance that refuses (too many hand-overs at once) is asked again for a few seconds; a start that
// found the first instance's window then ends whether or not it was taken (empty guard, no error).
// A first instance that holds the mutex but has no window yet is looked for again for as long; only
// one whose window cannot be found in that time, or that has ended, leaves this start to go on as an
// independent one. The thread that takes the guard owns the mutex until the guard is destroyed.
// `on_hand_over` and `on_run_posted` run on the calling thread, from its message loop. `pause` runs
// between two tries (by default a short sleep).
GuardOutcome take_instance_guard(const std::wstring& identifier, const HandOver& me,
                                 InstanceGuard::OnHandOver on_hand_over, std::function<void()> on_run_posted,
                                 const std::function<void()>& pause = nullptr);

}  // namespace korvalix::win32
