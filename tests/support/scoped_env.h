#pragma once
// Sets (or, given no value, removes) an environment variable of this process, as the C library
// reads it, for one scope and puts the old value back at its end.
#include <cstdlib>
#include <optional>
#include <string>

namespace korvalix::test {

class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    set(value ? value->c_str() : nullptr);
  }
  ~ScopedEnv() { set(old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const char* value) {
#ifdef _WIN32
    _putenv_s(name_.c_str(), value ? value : "");  // an empty value removes it
#else
    if (value) ::setenv(name_.c_str(), value, 1);
    else ::unsetenv(name_.c_str());
#endif
  }

  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace korvalix::test
