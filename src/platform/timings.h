#pragma once
// How long the platform layer waits for other processes. Production uses the defaults; tests may
// shorten them.
#include <chrono>

namespace korvalix {

struct PlatformTimings {
  std::chrono::milliseconds kill_timeout{5000};
  std::chrono::milliseconds kill_poll_interval{200};
  std::chrono::milliseconds store_remove_timeout{120000};
  std::chrono::milliseconds store_poll_interval{200};
};

}  // namespace korvalix
