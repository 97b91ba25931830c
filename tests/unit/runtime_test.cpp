#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "runtime.h"

namespace korvalix {
namespace {

using Counter = AsyncMutex<std::vector<int>>;

// Appends the id twice under the lock, with a pause between that another holder would fill.
asio::awaitable<void> append_in_turn(std::shared_ptr<Counter> m, Counter::Ticket turn, int id,
                                     std::shared_ptr<std::promise<void>> done) {
  co_await turn.wait();
  auto guard = m->adopt();
  guard->push_back(id);
  co_await sleep_for(std::chrono::milliseconds(1));
  guard->push_back(id);
  guard.unlock();
  done->set_value();
}

// The same, asking for the lock only once the task runs.
asio::awaitable<void> append(std::shared_ptr<Counter> m, int id, std::shared_ptr<std::promise<void>> done) {
  auto turn = m->enqueue();
  co_await append_in_turn(m, std::move(turn), id, std::move(done));
}

TEST(Runtime, JobLockServesWaitersInOrderAndExclusively) {
  Runtime rt;
  auto m = std::make_shared<Counter>();
  std::vector<std::future<void>> done;
  {
    // Hold the lock while the waiters line up, so their order is the order they asked in.
    std::promise<void> started;
    auto release = std::make_shared<std::promise<void>>();
    auto released = release->get_future().share();
    spawn_task(rt.executor(), [](std::shared_ptr<Counter> m, std::promise<void>* started,
                                 std::shared_future<void> released) -> asio::awaitable<void> {
      co_await m->acquire();
      auto guard = m->adopt();
      started->set_value();
      while (released.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        co_await sleep_for(std::chrono::milliseconds(1));
      }
    }(m, &started, released));
    started.get_future().wait();
    for (int i = 0; i < 5; ++i) {
      auto p = std::make_shared<std::promise<void>>();
      done.push_back(p->get_future());
      spawn_task(rt.executor(), append(m, i, p));
      // Each waiter must have queued before the next one starts.
      while (m->waiting() < static_cast<std::size_t>(i + 1)) std::this_thread::yield();
    }
    release->set_value();
  }
  for (auto& f : done) f.wait();
  rt.shutdown();
  EXPECT_EQ(m->unsafe_value(), (std::vector<int>{0, 0, 1, 1, 2, 2, 3, 3, 4, 4}));
  EXPECT_EQ(m.use_count(), 1);
}

// The order is fixed when the places are taken, not when the tasks begin to wait: here the task
// of the last place starts waiting first.
TEST(Runtime, JobLockOrderIsTheOrderOfThePlacesTaken) {
  Runtime rt;
  auto m = std::make_shared<Counter>();
  std::vector<Counter::Ticket> tickets;
  for (int i = 0; i < 4; ++i) tickets.push_back(m->enqueue());  // the first holds the lock at once
  EXPECT_EQ(m->waiting(), 3u);
  std::vector<std::future<void>> done;
  for (int i = 3; i >= 0; --i) {
    auto p = std::make_shared<std::promise<void>>();
    done.push_back(p->get_future());
    spawn_task(rt.executor(), append_in_turn(m, std::move(tickets[static_cast<std::size_t>(i)]), i, p));
  }
  for (auto& f : done) f.wait();
  rt.shutdown();
  EXPECT_EQ(m->unsafe_value(), (std::vector<int>{0, 0, 1, 1, 2, 2, 3, 3}));
  EXPECT_EQ(m.use_count(), 1);
}

// A place given up before its turn leaves the queue; a lock granted to a place nobody waits on
// passes on.
TEST(Runtime, DroppedPlacesGiveTheLockUp) {
  Runtime rt;
  auto m = std::make_shared<Counter>();
  auto holder = m->enqueue();
  auto behind = m->enqueue();
  auto last = m->enqueue();
  EXPECT_EQ(m->waiting(), 2u);
  behind = {};
  EXPECT_EQ(m->waiting(), 1u);
  holder = {};  // the lock passes to `last`...
  EXPECT_EQ(m->waiting(), 0u);
  last = {};  // ...which gives it up unused
  auto p = std::make_shared<std::promise<void>>();
  auto f = p->get_future();
  spawn_task(rt.executor(), append(m, 7, p));
  EXPECT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  rt.shutdown();
  EXPECT_EQ(m->unsafe_value(), (std::vector<int>{7, 7}));
}

// What an exit looks at: the lock is taken only when nobody holds it, and asking never queues.
TEST(Runtime, TryLockTakesOnlyAFreeLock) {
  auto m = std::make_shared<Counter>();
  {
    auto guard = m->try_lock();
    ASSERT_TRUE(guard);
    EXPECT_FALSE(m->try_lock());  // held by the guard
    auto behind = m->enqueue();   // a place behind the guard...
    EXPECT_EQ(m->waiting(), 1u);
    EXPECT_FALSE(m->try_lock());
    EXPECT_EQ(m->waiting(), 1u);  // ...and the refused try took none
    behind = {};
  }
  EXPECT_TRUE(m->try_lock());  // released with the guard
  auto holder = m->enqueue();
  EXPECT_FALSE(m->try_lock());  // held by a place granted at once
  holder = {};
  EXPECT_TRUE(m->try_lock());
}

// The product's own delays, as the program builds its engine and its platform layer with them.
TEST(Timings, ProductDelays) {
  using std::chrono::milliseconds;
  const Timings t;
  const struct {
    const char* what;
    milliseconds value, expected;
  } cases[] = {
      {"network wait before the next try", t.retry_delay, milliseconds(12000)},
      {"exit after doneLaunching is drawn", t.launch_exit_delay, milliseconds(3000)},
      {"longest wait for the page to draw doneLaunching", t.page_drawn_wait, milliseconds(10000)},
      {"wait for killed processes", t.platform.kill_timeout, milliseconds(5000)},
      {"look again at killed processes", t.platform.kill_poll_interval, milliseconds(200)},
      {"wait for the Store package removal", t.platform.store_remove_timeout, milliseconds(120000)},
      {"look again at the Store package removal", t.platform.store_poll_interval, milliseconds(200)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value, c.expected) << c.what;
}

TEST(Runtime, NotificationWakesOnlyCurrentWaiters) {
  Runtime rt;
  Notification n;
  n.notify_all();  // nobody waits: nothing is remembered
  std::promise<bool> woke;
  spawn_task(rt.executor(), [](Notification& n, std::promise<bool>& woke) -> asio::awaitable<void> {
    bool notified = false;
    {
      auto w = n.subscribe(co_await asio::this_coro::executor);
      notified = co_await w->wait_for(std::chrono::milliseconds(20));
    }
    woke.set_value(notified);  // after the waiter is gone, so the next count is the second's
  }(n, woke));
  EXPECT_FALSE(woke.get_future().get());  // ran into its delay

  std::promise<bool> woke2;
  auto f2 = woke2.get_future();
  spawn_task(rt.executor(), [](Notification& n, std::promise<bool>& woke) -> asio::awaitable<void> {
    auto w = n.subscribe(co_await asio::this_coro::executor);
    woke.set_value(co_await w->wait_for(std::chrono::hours(1)));
  }(n, woke2));
  while (n.waiter_count() == 0) std::this_thread::yield();
  n.notify_all();
  EXPECT_TRUE(f2.get());
  rt.shutdown();
}

TEST(Runtime, NotificationBetweenRegisteringAndWaitingIsNotLost) {
  Runtime rt;
  Notification n;
  std::promise<bool> woke;
  spawn_task(rt.executor(), [](Notification& n, std::promise<bool>& woke) -> asio::awaitable<void> {
    auto w = n.subscribe(co_await asio::this_coro::executor);
    n.notify_all();
    woke.set_value(co_await w->wait_for(std::chrono::hours(1)));
  }(n, woke));
  EXPECT_TRUE(woke.get_future().get());
  rt.shutdown();
}

TEST(Runtime, BlockingWorkRunsOffTheWorkers) {
  Runtime rt;
  std::promise<std::pair<std::thread::id, std::thread::id>> ids;
  spawn_task(rt.executor(), [](Runtime& rt, std::promise<std::pair<std::thread::id, std::thread::id>>& ids)
                                -> asio::awaitable<void> {
    const auto worker = std::this_thread::get_id();
    const auto pool = co_await run_blocking(rt, [] { return std::this_thread::get_id(); });
    ids.set_value({worker, pool});
  }(rt, ids));
  const auto [worker, pool] = ids.get_future().get();
  EXPECT_NE(worker, pool);
  rt.shutdown();
}

TEST(RuntimeDeath, LostBlockingTaskIsFatal) {
  EXPECT_DEATH(
      {
        Runtime rt;
        std::promise<void> never;
        spawn_task(rt.executor(), [](Runtime& rt) -> asio::awaitable<void> {
          co_await run_blocking(rt, []() -> int { throw std::runtime_error("lost"); });
        }(rt));
        never.get_future().wait();
      },
      "platform işi çöktü");
}

}  // namespace
}  // namespace korvalix
