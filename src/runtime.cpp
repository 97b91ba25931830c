/*
 * Defines the fatal exit, the runtime's thread lifecycle and the timer sleep. The constructor
 * starts the workers on io_; shutdown drops the work guard, stops io_, joins the workers and then
 * the blocking pool, once.
 */
#include "runtime.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace korvalix {

void fatal(std::string_view message) {
  std::string line(message);
  line.push_back('\n');
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  std::abort();
}

Runtime::Runtime(Timings timings, unsigned workers, unsigned blocking_threads)
    : timings_(timings), work_(asio::make_work_guard(io_)), blocking_(blocking_threads) {
  // The work guard keeps io_.run() from returning while no job is queued.
  for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
  std::call_once(stopped_, [this] {
    work_.reset();
    io_.stop();
    for (auto& t : threads_) {
      // The last owner may be a task on one of these threads; it cannot wait for itself.
      if (t.get_id() == std::this_thread::get_id()) {
        t.detach();
      } else {
        t.join();
      }
    }
    blocking_.stop();
    blocking_.join();
  });
}

asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace korvalix
