/*
 * Exercises the coroutine runtime: the thread pools of Runtime, spawn and spawn_blocking, the
 * handler for escaped exceptions, Notifier and OnceCell. The plain test thread drives coroutines
 * through block_on, which moves a Task's result into a std::promise, or through promises that the
 * spawned tasks fill themselves. The Notifier tests pin the arm, then check, then wait protocol: a
 * waiter armed before notify_all is woken even if it starts waiting later, and one armed after it
 * is not. Waits use deadlines far above scheduling delays, so a missed wake-up shows up as a
 * failed wait.
 */
#include "platform/runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>

#include "fixtures/bounded.hpp"
#include "platform/base/result.hpp"

using namespace std::chrono_literals;
using qs::rt::Runtime;
using qs::rt::Task;

namespace {

// Runs a coroutine on the runtime's workers and waits for its value on the test thread.
template <class T>
T block_on(Runtime& rt, Task<T> task) {
  std::promise<T> p;
  auto f = p.get_future();
  // The lambda captures nothing and takes the task and the promise as parameters. Both are
  // therefore moved into the coroutine frame and stay alive while it runs on a worker, after the
  // lambda temporary is gone.
  rt.spawn([](Task<T> t, std::promise<T> p) -> Task<void> { p.set_value(co_await std::move(t)); }(
                                                std::move(task), std::move(p)));
  // Blocks the test thread, not a worker, so the runtime's threads stay free to run the task.
  return f.get();
}

// Far above any scheduling delay: only a job that never runs reaches it.
constexpr auto kGuard = 20s;

TEST(Runtime, GivenThreadCountsAreRaisedToTheMinimums) {
  // A runtime made with one thread of each kind: long jobs hold all but one of a pool's minimum
  // threads, and a short job still runs.
  struct Row {
    const char* pool;
    unsigned held;
    std::function<void(Runtime&, std::function<void()>)> post;
  };
  // held is one below each pool's minimum. The short job can run beside the held jobs only if the
  // runtime created at least the minimum number of threads, not the one it was asked for.
  const Row rows[] = {
      {"workers", Runtime::kMinWorkers - 1,
       [](Runtime& rt, std::function<void()> job) { asio::post(rt.executor(), std::move(job)); }},
      {"blocking pool", Runtime::kMinBlocking - 1,
       [](Runtime& rt, std::function<void()> job) {
         asio::post(rt.blocking_pool(), std::move(job));
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pool);
    // Asks for one thread of each kind; the test passes only if the constructor raises both counts
    // to their minimums.
    Runtime rt(1, 1);
    std::promise<void> release;
    // A shared_future lets every long job keep a copy of the same release signal; they all block
    // on it until set_value below.
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<unsigned> holding{0};
    for (unsigned i = 0; i < row.held; ++i) {
      row.post(rt, [&holding, released] {
        ++holding;
        released.wait();
      });
    }
    // All held jobs must be running at the same time, which takes that many threads busy together.
    const bool all_held =
        qs::testing::eventually([&] { return holding.load() == row.held; }, kGuard);
    std::atomic<bool> short_ran{false};
    row.post(rt, [&short_ran] { short_ran = true; });
    // When not all long jobs started, the short-circuit skips this second wait, so a failure does
    // not cost another guard period.
    const bool ran_beside_them =
        all_held && qs::testing::eventually([&] { return short_ran.load(); }, kGuard);
    // Released before the expectations, so no long job is still blocked when shutdown runs, even
    // if a check fails.
    release.set_value();
    EXPECT_TRUE(all_held) << holding.load() << " of " << row.held << " long jobs started";
    EXPECT_TRUE(ran_beside_them) << "the short job waited for the long ones";
    rt.shutdown();
  }
}

// spawn_blocking runs the callable on the blocking pool and resumes with a result; ok() and
// value() carry its return, here 41 + 1.
TEST(SpawnBlocking, ReturnsTheJobsValueOnTheCallersExecutor) {
  Runtime rt(2, 2);
  auto r = block_on(rt, [](Runtime& rt) -> Task<int> {
    auto job = co_await qs::rt::spawn_blocking(rt.blocking_pool(), [] { return 41 + 1; });
    co_return job.ok() ? job.value() : -1;
  }(rt));
  EXPECT_EQ(r, 42);
}

// The exception does not propagate through co_await; it comes back as the error, whose description
// is the exception's what() text.
TEST(SpawnBlocking, AJobThatThrowsIsReportedAsLostWithItsDescription) {
  Runtime rt(2, 2);
  auto r = block_on(rt, [](Runtime& rt) -> Task<std::string> {
    auto job = co_await qs::rt::spawn_blocking(
        rt.blocking_pool(), []() -> int { throw std::runtime_error("disk on fire"); });
    co_return job.ok() ? std::string("ok") : job.error().description;
  }(rt));
  EXPECT_EQ(r, "disk on fire");
}

// The sleep makes the task throw after its first suspension, once spawn has returned, so the
// exception escapes a detached task.
TEST(Spawn, AnExceptionEscapingADetachedTaskReachesTheHandler) {
  Runtime rt(2, 2);
  std::promise<std::string> seen;
  rt.set_escaped_exception_handler([&](const std::string& what) { seen.set_value(what); });
  rt.spawn([]() -> Task<void> {
    co_await qs::rt::sleep_for(1ms);
    throw std::logic_error("boom in task");
  }());
  // Blocks until the handler runs. A second call of the handler would throw here, because a
  // promise takes only one value.
  EXPECT_EQ(seen.get_future().get(), "boom in task");
}

TEST(Notifier, WakesAWaiterArmedBeforeTheTriggerEvenIfItStartsWaitingLater) {
  Runtime rt(2, 2);
  qs::rt::Notifier n;
  auto woken = block_on(rt, [](qs::rt::Notifier& n) -> Task<bool> {
    // Arming registers the waiter before any state is read, so a trigger between arming and
    // waiting is kept for it.
    auto w = n.arm(co_await asio::this_coro::executor);
    n.notify_all();  // between the read and the wait
    co_return co_await w.wait_until(qs::rt::Clock::now() + 10s);
  }(n));
  EXPECT_TRUE(woken);
}

TEST(Notifier, KeepsNoWakeUpForAWaiterArmedAfterTheTrigger) {
  Runtime rt(2, 2);
  qs::rt::Notifier n;
  // Triggered before any waiter exists. The later arm does not see it, so the 30 ms wait ends by
  // deadline and yields false.
  n.notify_all();
  auto woken = block_on(rt, [](qs::rt::Notifier& n) -> Task<bool> {
    auto w = n.arm(co_await asio::this_coro::executor);
    co_return co_await w.wait_until(qs::rt::Clock::now() + 30ms);
  }(n));
  EXPECT_FALSE(woken);
}

// Many waiters on many threads, each following arm -> read -> wait, against a writer that
// changes a value and triggers. None may sleep through its change: every waiter ends having seen
// the final value well before its (long) deadline.
TEST(Notifier, ArmBeforeReadNeverMissesAChangeUnderManyThreads) {
  Runtime rt(8, 2);
  qs::rt::Notifier n;
  std::atomic<int> value{0};
  constexpr int kWaiters = 64;
  constexpr int kFinal = 200;
  std::atomic<int> done{0};
  std::atomic<int> timeouts{0};
  std::promise<void> all;
  for (int i = 0; i < kWaiters; ++i) {
    rt.spawn([](qs::rt::Notifier& n, std::atomic<int>& value, std::atomic<int>& done,
                std::atomic<int>& timeouts, std::promise<void>& all) -> Task<void> {
      auto ex = co_await asio::this_coro::executor;
      // Arm first, then read: a store that lands after the read is followed by a notify_all that
      // this armed waiter receives, so it never sleeps through a change.
      for (;;) {
        auto w = n.arm(ex);
        if (value.load() == kFinal) break;
        // false means the deadline passed; 20 s is far above any scheduling delay, so this counts
        // as a missed wake-up.
        if (!co_await w.wait_until(qs::rt::Clock::now() + 20s)) {
          timeouts.fetch_add(1);
          break;
        }
      }
      // fetch_add returns the earlier count, so only the 64th finisher sees 63 + 1 and fulfils the
      // promise, exactly once.
      if (done.fetch_add(1) + 1 == kWaiters) all.set_value();
    }(n, value, done, timeouts, all));
  }
  std::thread writer([&] {
    for (int v = 1; v <= kFinal; ++v) {
      value.store(v);
      n.notify_all();
      // Every 16th value the writer pauses, so waiters run between triggers as well as during
      // bursts.
      if (v % 16 == 0) std::this_thread::sleep_for(1ms);
    }
  });
  writer.join();
  // Waits until every waiter has either seen kFinal or timed out, then checks how many timed out.
  all.get_future().get();
  EXPECT_EQ(timeouts.load(), 0);
}

TEST(Notifier, OneTriggerWakesEveryArmedWaiter) {
  Runtime rt(4, 2);
  qs::rt::Notifier n;
  std::vector<std::future<bool>> results;
  // Sized before spawning and never resized, because each spawned task holds a reference to its
  // element.
  std::vector<std::promise<bool>> promises(3);
  std::atomic<int> armed{0};
  for (auto& p : promises) {
    results.push_back(p.get_future());
    rt.spawn([](qs::rt::Notifier& n, std::promise<bool>& p, std::atomic<int>& armed) -> Task<void> {
      auto w = n.arm(co_await asio::this_coro::executor);
      armed.fetch_add(1);
      p.set_value(co_await w.wait_until(qs::rt::Clock::now() + 10s));
    }(n, p, armed));
  }
  while (armed.load() < 3) std::this_thread::sleep_for(1ms);
  // The loop above waited until all three had armed, so this one trigger follows every arm.
  n.notify_all();
  for (auto& r : results) EXPECT_TRUE(r.get());
}

using TextResult = qs::Result<std::string, std::string>;

// Concurrent callers of an empty cell whose first initialisation fails: the failure reaches only
// the caller that made it, the next caller tries anew, and once the cell is filled nobody else
// initialises.
TEST(OnceCell, AFailedInitialisationLeavesTheCellEmptyAndTheNextCallerTries) {
  Runtime rt(8, 2);
  qs::rt::OnceCell<std::string> cell;
  std::atomic<int> attempts{0};
  std::atomic<int> in_flight{0};
  std::atomic<int> overlap{0};
  constexpr int kCallers = 16;
  // Created in full before spawning, because each task keeps a reference to its promise.
  std::vector<std::promise<TextResult>> promises(kCallers);
  std::vector<std::future<TextResult>> futures;
  for (auto& p : promises) futures.push_back(p.get_future());
  for (int i = 0; i < kCallers; ++i) {
    rt.spawn([](qs::rt::OnceCell<std::string>& cell, std::atomic<int>& attempts,
                std::atomic<int>& in_flight, std::atomic<int>& overlap,
                std::promise<TextResult>& p) -> Task<void> {
      // The test asserts that one caller at a time runs its initialiser while the others wait, and
      // that after a failure the next waiting caller runs its own initialiser.
      auto r = co_await cell.get_or_try_init([&]() -> Task<TextResult> {
        // in_flight counts the initialisers running now; a non-zero earlier value means two
        // overlapped.
        if (in_flight.fetch_add(1) != 0) overlap.fetch_add(1);
        const int n = attempts.fetch_add(1);
        // The sleep keeps the initialiser suspended long enough for the other callers to arrive
        // and wait.
        co_await qs::rt::sleep_for(5ms);
        in_flight.fetch_sub(1);
        // Only the first attempt (n == 0) fails, so the second attempt fills the cell for everyone
        // after it.
        if (n == 0) co_return qs::err(std::string("store unreachable"));
        co_return std::string("2.1.0");
      });
      p.set_value(std::move(r));
    }(cell, attempts, in_flight, overlap, promises[i]));
  }
  int failures = 0;
  for (auto& f : futures) {
    auto r = f.get();
    if (r) {
      EXPECT_EQ(r.value(), "2.1.0");
    } else {
      EXPECT_EQ(r.error(), "store unreachable");
      ++failures;
    }
  }
  // Exactly one failure and two attempts: the caller that failed, then one success that all
  // fifteen remaining callers share.
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(attempts.load(), 2);
  EXPECT_EQ(overlap.load(), 0);
  ASSERT_NE(cell.get(), nullptr);
  EXPECT_EQ(*cell.get(), "2.1.0");
}

}  // namespace
