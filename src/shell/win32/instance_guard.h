#pragma once
// The single-instance guard on Windows: a named mutex says whether another instance runs, and its
// message-only window (found by its class, both named after the application identifier) takes a
// second start's working folder and arguments through WM_COPYDATA.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "shell/single_instance.h"

namespace korvalix::win32 {

// Identifies our WM_COPYDATA among others the window might be sent.
inline constexpr ULONG_PTR HAND_OVER_COPYDATA = 0x4B565331;  // "KVS1"

class InstanceGuard {
 public:
  using OnHandOver = std::function<void(const HandOver&)>;
  // Posted closures run on the window's thread when it gets this message.
  static constexpr UINT WM_RUN_POSTED = WM_APP + 1;
  // A hand-over, acted on after the sender has had its answer.
  static constexpr UINT WM_HAND_OVER = WM_APP + 2;

  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;
  ~InstanceGuard();

  HWND window() const { return window_; }

 private:
  friend struct GuardAccess;
  InstanceGuard() = default;
  HANDLE mutex_ = nullptr;
  HWND window_ = nullptr;
  OnHandOver on_hand_over_;
  std::function<void()> on_run_posted_;
};

struct GuardOutcome {
  std::unique_ptr<InstanceGuard> guard;  // empty when this start was handed over
  std::string error;                     // why the guard could not be set up (guard empty too)
};

// Takes the guard named `identifier`, or hands `me` over to the instance holding it. A first
// instance whose window cannot be found leaves this start to go on as an independent one.
// `on_hand_over` and `on_run_posted` run on the calling thread, from its message loop.
GuardOutcome take_instance_guard(const std::wstring& identifier, const HandOver& me,
                                 InstanceGuard::OnHandOver on_hand_over, std::function<void()> on_run_posted);

}  // namespace korvalix::win32
