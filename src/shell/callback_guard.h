#pragma once
// Where the system calls the program (a GTK signal, a COM Invoke, a window procedure, a closure
// the main loop runs), no C++ exception may unwind into the system's frames: it stops at the
// boundary and is reported on standard error.
#include <cstdio>
#include <exception>

namespace korvalix {

// Reports the exception being handled, named by where it was caught. Only inside a catch block.
inline void report_callback_exception(const char* where) noexcept {
  try {
    throw;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[kurulum] %s: beklenmeyen hata: %s\n", where, e.what());
  } catch (...) {
    std::fprintf(stderr, "[kurulum] %s: beklenmeyen hata\n", where);
  }
  std::fflush(stderr);
}

// Runs `fn`; an exception is reported and `fallback` is the result.
template <typename R, typename F>
R guard_callback(const char* where, R fallback, F&& fn) noexcept {
  try {
    return fn();
  } catch (...) {
    report_callback_exception(where);
    return fallback;
  }
}

template <typename F>
void guard_callback(const char* where, F&& fn) noexcept {
  try {
    fn();
  } catch (...) {
    report_callback_exception(where);
  }
}

}  // namespace korvalix
