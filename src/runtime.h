#pragma once
// The engine's asynchronous runtime: worker threads that run jobs, a separate pool for blocking
// work, the first-come-first-served job lock and the current-waiters notification.
//
// Coroutine rule for this code base (g++ 12): never build a temporary that has a destructor
// inside a co_await expression (a capturing lambda passed inline, for instance); g++ 12 destroys
// such temporaries twice. Name it first, then co_await with std::move of the name.
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/timings.h"

namespace korvalix {

// Writes the message to standard error and aborts the process.
[[noreturn]] void fatal(std::string_view message);

// Every delay the engine and the platform layer wait for. The defaults are the product's values;
// only tests shorten them.
struct Timings {
  std::chrono::milliseconds retry_delay{12000};       // one network wait
  std::chrono::milliseconds launch_exit_delay{3000};  // after the page has drawn doneLaunching
  std::chrono::milliseconds page_drawn_wait{10000};   // at most, for the page to draw that screen
  PlatformTimings platform;                           // killed processes, the Store package removal
};

// Worker threads for jobs plus a pool for blocking work. Lives until the process ends; the
// destructor (tests only) stops both and joins their threads.
class Runtime {
 public:
  explicit Runtime(Timings timings = {}, unsigned workers = 2, unsigned blocking_threads = 4);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::any_io_executor executor() { return io_.get_executor(); }
  asio::thread_pool::executor_type blocking_executor() { return blocking_.get_executor(); }
  const Timings& timings() const { return timings_; }

  // Stops the workers and waits for them (tests use it before inspecting results).
  void shutdown();

 private:
  Timings timings_;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  asio::thread_pool blocking_;
  std::vector<std::thread> threads_;
  std::once_flag stopped_;
};

// Starts a detached task on the runtime; an exception escaping it is a broken invariant.
template <class Awaitable>
void spawn_task(asio::any_io_executor ex, Awaitable&& task) {
  asio::co_spawn(ex, std::forward<Awaitable>(task), [](std::exception_ptr e) {
    if (e) fatal("görev beklenmedik biçimde sonlandı");
  });
}

namespace detail {
// A stored completion handler that can be resumed later from any thread.
struct Resumable {
  virtual ~Resumable() = default;
  virtual void resume() = 0;
};
template <class Handler>
struct ResumableHandler final : Resumable {
  explicit ResumableHandler(Handler h) : handler(std::move(h)) {}
  void resume() override {
    auto ex = asio::get_associated_executor(handler);
    asio::post(ex, [h = std::move(handler)]() mutable { std::move(h)(); });
  }
  Handler handler;
};
}  // namespace detail

// An asynchronous mutex over a value: one holder, waiters served in the order they asked.
// Asking (enqueue) and waiting are separate steps, so a caller on one thread can take its place
// in the queue at once and let a task wait for its turn later: the order is the callers', not the
// scheduler's.
template <class T>
class AsyncMutex : public std::enable_shared_from_this<AsyncMutex<T>> {
  // One place in the queue. Guarded by the mutex's m_.
  struct Place {
    bool granted = false;
    std::unique_ptr<detail::Resumable> waiter;  // the task waiting for this place, once it waits
  };

 public:
  template <class... Args>
  explicit AsyncMutex(Args&&... args) : value_(std::forward<Args>(args)...) {}

  // Owned guard: keeps the mutex alive and releases it when destroyed.
  class Guard {
   public:
    Guard() = default;
    explicit Guard(std::shared_ptr<AsyncMutex> m) : m_(std::move(m)) {}
    Guard(Guard&& o) noexcept = default;
    Guard& operator=(Guard&& o) noexcept {
      if (this != &o) {
        unlock();
        m_ = std::move(o.m_);
      }
      return *this;
    }
    ~Guard() { unlock(); }
    T& operator*() const { return m_->value_; }
    T* operator->() const { return &m_->value_; }
    explicit operator bool() const { return m_ != nullptr; }
    void unlock() {
      if (auto m = std::move(m_)) m->release();
    }

   private:
    std::shared_ptr<AsyncMutex> m_;
  };

  // A place taken in the queue. wait() resumes once the lock is this place's; the caller then
  // takes the guard with adopt(). A ticket dropped unused gives its place (or the lock) up.
  class Ticket {
   public:
    Ticket() = default;
    Ticket(std::shared_ptr<AsyncMutex> m, std::shared_ptr<Place> place) : m_(std::move(m)), place_(std::move(place)) {}
    Ticket(Ticket&& o) noexcept : m_(std::move(o.m_)), place_(std::move(o.place_)) {}
    Ticket& operator=(Ticket&& o) noexcept {
      if (this != &o) {
        forfeit();
        m_ = std::move(o.m_);
        place_ = std::move(o.place_);
      }
      return *this;
    }
    ~Ticket() { forfeit(); }

    asio::awaitable<void> wait() {
      auto m = m_;
      auto place = place_;
      auto init = [m, place](auto handler) {
            // Once the handler is stored another thread may resume the task and free this closure,
            // so what the rest of this call touches is kept alive by locals of its own.
            auto keep = m;
            auto keep_place = place;
            std::unique_lock l(keep->m_);
            if (keep_place->granted) {
              l.unlock();
              detail::ResumableHandler<decltype(handler)>(std::move(handler)).resume();
              return;
            }
            keep_place->waiter = std::make_unique<detail::ResumableHandler<decltype(handler)>>(std::move(handler));
      };
      co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(std::move(init), asio::use_awaitable);
      // The lock is held now; the guard from adopt() releases it.
      m_.reset();
      place_.reset();
    }

   private:
    void forfeit() {
      if (auto m = std::move(m_)) m->give_up(std::move(place_));
    }
    std::shared_ptr<AsyncMutex> m_;
    std::shared_ptr<Place> place_;
  };

  // Takes the next place in the queue now, without waiting.
  Ticket enqueue() {
    auto place = std::make_shared<Place>();
    std::lock_guard l(m_);
    if (!locked_) {
      locked_ = true;
      place->granted = true;
    } else {
      waiters_.push_back(place);
    }
    return Ticket(this->shared_from_this(), std::move(place));
  }

  // Asks for the lock and waits for it. The caller then takes the guard with adopt(). (Two steps,
  // because handing a guard out through co_await is where g++ 12 mishandles object lifetimes.)
  asio::awaitable<void> acquire() {
    Ticket ticket = enqueue();
    co_await ticket.wait();
  }

  // The guard of a lock this task has just acquired.
  Guard adopt() { return Guard(this->shared_from_this()); }

  // The lock now when nobody holds it, else an empty guard; never waits and never queues.
  Guard try_lock() {
    {
      std::lock_guard l(m_);
      if (locked_) return Guard();
      locked_ = true;
    }
    return Guard(this->shared_from_this());
  }

  // Places queued behind the holder.
  std::size_t waiting() {
    std::lock_guard l(m_);
    return waiters_.size();
  }

  // Not synchronised: for tests and for code that holds a guard.
  T& unsafe_value() { return value_; }

 private:
  void release() {
    std::unique_ptr<detail::Resumable> next;
    {
      std::lock_guard l(m_);
      if (waiters_.empty()) {
        locked_ = false;
        return;
      }
      auto place = std::move(waiters_.front());
      waiters_.pop_front();
      place->granted = true;
      next = std::move(place->waiter);
    }
    // Ownership passes straight to the next place; a task that has not begun to wait yet finds
    // its place granted when it does.
    if (next) next->resume();
  }

  // A ticket dropped before its wait ended: its place leaves the queue, or a lock already granted
  // to it passes on.
  void give_up(std::shared_ptr<Place> place) {
    {
      std::lock_guard l(m_);
      if (!place->granted) {
        std::erase(waiters_, place);
        return;
      }
    }
    release();
  }

  std::mutex m_;
  bool locked_ = false;
  std::deque<std::shared_ptr<Place>> waiters_;
  T value_;
};

// Wakes the tasks waiting at the moment it fires; keeps no permit for later waiters.
class Notification {
  struct Slot {
    explicit Slot(asio::any_io_executor ex) : timer(ex) {}
    std::mutex m;
    bool fired = false;
    asio::steady_timer timer;
  };

 public:
  // A registered waiter. Registration happens at construction, so a notification between
  // registering and waiting is not lost.
  class Waiter {
   public:
    Waiter(Notification& n, std::shared_ptr<Slot> slot) : n_(&n), slot_(std::move(slot)) {}
    Waiter(Waiter&&) = delete;
    ~Waiter() { n_->remove(slot_); }

    // True when notified, false when the delay ran out first.
    asio::awaitable<bool> wait_for(std::chrono::steady_clock::duration delay) {
      auto slot = slot_;
      std::error_code ec;
      auto token = asio::redirect_error(asio::use_awaitable, ec);
      auto init = [slot, delay](auto handler) {
            // The handler may run on another thread before this call returns and end the task that
            // owns this closure: the slot stays alive through a local until the lock is released.
            auto keep = slot;
            std::lock_guard l(keep->m);
            if (keep->fired) {
              auto ex = asio::get_associated_executor(handler);
              asio::post(ex, [h = std::move(handler)]() mutable {
                std::move(h)(std::error_code(asio::error::operation_aborted));
              });
              return;
            }
            keep->timer.expires_after(delay);
            keep->timer.async_wait(std::move(handler));
      };
      co_await asio::async_initiate<decltype(token), void(std::error_code)>(std::move(init), token);
      if (!ec) {
        std::lock_guard l(slot->m);
        co_return slot->fired;
      }
      co_return true;
    }

   private:
    Notification* n_;
    std::shared_ptr<Slot> slot_;
  };

  std::unique_ptr<Waiter> subscribe(asio::any_io_executor ex) {
    auto slot = std::make_shared<Slot>(ex);
    std::lock_guard l(m_);
    slots_.push_back(slot);
    return std::make_unique<Waiter>(*this, std::move(slot));
  }

  void notify_all() {
    std::vector<std::shared_ptr<Slot>> now;
    {
      std::lock_guard l(m_);
      now = slots_;
    }
    for (auto& s : now) {
      std::lock_guard l(s->m);
      s->fired = true;
      s->timer.cancel();
    }
  }

  std::size_t waiter_count() {
    std::lock_guard l(m_);
    return slots_.size();
  }

 private:
  void remove(const std::shared_ptr<Slot>& slot) {
    std::lock_guard l(m_);
    std::erase(slots_, slot);
  }
  std::mutex m_;
  std::vector<std::shared_ptr<Slot>> slots_;
};

// Runs `f` on the blocking pool and resumes the awaiting task with its result. A task that ends
// without a result (it threw) ends the process: nothing sensible can continue after it.
template <class F>
auto run_blocking(Runtime& rt, F f) -> asio::awaitable<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  auto pool = rt.blocking_executor();
  if constexpr (std::is_void_v<R>) {
    auto init = [pool, f = std::move(f)](auto handler) mutable {
          asio::post(pool, [f = std::move(f), h = std::move(handler)]() mutable {
            try {
              f();
            } catch (...) {
              fatal("platform işi çöktü");
            }
            auto ex = asio::get_associated_executor(h);
            asio::post(ex, [h = std::move(h)]() mutable { std::move(h)(); });
          });
    };
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(std::move(init), asio::use_awaitable);
  } else {
    std::optional<R> result;
    auto init = [pool, f = std::move(f), &result](auto handler) mutable {
          asio::post(pool, [f = std::move(f), h = std::move(handler), &result]() mutable {
            try {
              result.emplace(f());
            } catch (...) {
              fatal("platform işi çöktü");
            }
            auto ex = asio::get_associated_executor(h);
            asio::post(ex, [h = std::move(h)]() mutable { std::move(h)(); });
          });
    };
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(std::move(init), asio::use_awaitable);
    co_return std::move(*result);
  }
}

// Waits without holding anything.
asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration d);

}  // namespace korvalix
