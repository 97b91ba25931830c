#pragma once
// One owner per kind of Win32 handle: each closes its handle with the call that kind needs, once.
#include <windows.h>
#include <combaseapi.h>  // CoTaskMemFree: not in a lean windows.h

#include <string_view>
#include <type_traits>
#include <utility>

namespace korvalix::os::win32 {

template <class T, class Close>
class Owned {
 public:
  Owned() = default;
  explicit Owned(T value) { adopt(value); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& o) noexcept : value_(std::exchange(o.value_, T{})) {}
  Owned& operator=(Owned&& o) noexcept {
    if (this != &o) {
      reset();
      value_ = std::exchange(o.value_, T{});
    }
    return *this;
  }
  ~Owned() { reset(); }

  void reset() {
    if (value_) Close{}(value_);
    value_ = T{};
  }
  // For an out parameter: drops what is held and lends the slot.
  T* put() {
    reset();
    return &value_;
  }
  T get() const { return value_; }
  explicit operator bool() const { return value_ != T{}; }

 private:
  void adopt(T value) {
    // The calls that open kernel and find handles report failure as INVALID_HANDLE_VALUE.
    if constexpr (std::is_same_v<T, HANDLE>) {
      if (value == INVALID_HANDLE_VALUE) value = nullptr;
    }
    value_ = value;
  }
  T value_{};
};

struct CloseKernelHandle {
  void operator()(HANDLE h) const { CloseHandle(h); }
};
struct CloseFindHandle {
  void operator()(HANDLE h) const { FindClose(h); }
};
struct CloseRegistryKey {
  void operator()(HKEY k) const { RegCloseKey(k); }
};
struct FreeLocalMemory {
  void operator()(void* p) const { LocalFree(p); }
};
struct FreeTaskMemory {
  void operator()(void* p) const { CoTaskMemFree(p); }
};
struct DestroyWindowHandle {
  void operator()(HWND w) const { DestroyWindow(w); }
};

using Handle = Owned<HANDLE, CloseKernelHandle>;
using FindHandle = Owned<HANDLE, CloseFindHandle>;
using RegistryKey = Owned<HKEY, CloseRegistryKey>;
using WindowHandle = Owned<HWND, DestroyWindowHandle>;
// Memory the callee allocated with LocalAlloc (FormatMessage, CommandLineToArgvW).
template <class T>
using LocalMemory = Owned<T*, FreeLocalMemory>;
// Memory the callee allocated with CoTaskMemAlloc (known folders, COM out texts).
template <class T>
using TaskMemory = Owned<T*, FreeTaskMemory>;

// The text of a string the callee allocated; empty when it gave none.
inline std::wstring_view text_of(const TaskMemory<wchar_t>& s) {
  return s ? std::wstring_view(s.get()) : std::wstring_view();
}

}  // namespace korvalix::os::win32
