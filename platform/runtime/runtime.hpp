// The async runtime: a worker pool running coroutines, a blocking pool for file, hashing and
// process work, detached spawning, timers and deadlines.
#pragma once

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/experimental/concurrent_channel.hpp>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/base/result.hpp"

namespace qs::rt {

using Executor = asio::any_io_executor;
template <class T>
using Task = asio::awaitable<T>;
using Clock = std::chrono::steady_clock;

// Describes an exception that escaped a coroutine or a blocking job.
std::string describe_exception(const std::exception_ptr& e);

class Runtime {
 public:
  // Thread counts, given or by default the machine's, are at least two workers and at least four
  // blocking threads, so that the long file jobs of the two downloads (hashing or copying a whole
  // package) still leave threads for the short file work of the other commands. Children are
  // awaited through a pidfd on the executor and hold no thread.
  static constexpr unsigned kMinWorkers = 2;
  static constexpr unsigned kMinBlocking = 4;

  explicit Runtime(unsigned workers = 0, unsigned blocking = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Executor executor() { return io_.get_executor(); }
  asio::thread_pool& blocking_pool() { return blocking_; }

  // Called with a description of every exception that escapes a detached task.
  void set_escaped_exception_handler(std::function<void(const std::string&)> handler);

  // Runs `task` detached on the worker pool; nobody waits for it. An exception that escapes it
  // is reported to the escaped-exception handler, never dropped silently.
  void spawn(Task<void> task);

  // Stops the pools and joins their threads. Idempotent; the destructor calls it.
  void shutdown();

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  asio::thread_pool blocking_;
  std::vector<std::thread> workers_;
  std::shared_ptr<std::function<void(const std::string&)>> on_escape_;
  bool stopped_ = false;
};

// The outcome of a job on the blocking pool whose function did not return: it threw, or the pool
// dropped it without running it.
struct JobLost {
  std::string description;
};

struct Unit {};

template <class T>
using JobValue = std::conditional_t<std::is_void_v<T>, Unit, T>;

// Either the job's value or the reason it was lost (`error()`).
template <class T>
using JobResult = Result<JobValue<T>, JobLost>;

namespace detail {

// Completes a blocking job's waiter exactly once: with the value, or, if the job is destroyed
// without having run, with JobLost.
template <class T, class Handler>
struct JobCompletion {
  std::optional<Handler> handler;
  Executor home;

  void complete(JobResult<T> r) {
    if (!handler) return;
    auto h = std::move(*handler);
    handler.reset();
    asio::post(home,
               [h = std::move(h), r = std::move(r)]() mutable { std::move(h)(std::move(r)); });
  }
  ~JobCompletion() { complete(err(JobLost{"the job was cancelled before it ran"})); }
};

}  // namespace detail

// Runs `fn` on the blocking pool and resumes the calling coroutine on its own executor with the
// result. A job that throws or is dropped by a stopping pool yields JobLost.
template <class F>
auto spawn_blocking(asio::thread_pool& pool, F fn) -> Task<JobResult<std::invoke_result_t<F>>> {
  using T = std::invoke_result_t<F>;
  auto home = co_await asio::this_coro::executor;
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(JobResult<T>)>(
      [&pool, home](auto handler, F f) {
        using H = decltype(handler);
        auto done = std::make_shared<detail::JobCompletion<T, H>>();
        done->handler.emplace(std::move(handler));
        done->home = home;
        asio::post(pool, [done, f = std::move(f)]() mutable {
          try {
            if constexpr (std::is_void_v<T>) {
              f();
              done->complete(JobResult<T>(Unit{}));
            } else {
              done->complete(JobResult<T>(f()));
            }
          } catch (...) {
            done->complete(err(JobLost{describe_exception(std::current_exception())}));
          }
        });
      },
      asio::use_awaitable, std::move(fn));
}

// Sleeps without holding a thread.
Task<void> sleep_for(Clock::duration d);

// Wakes every waiter armed at the moment of the trigger and keeps no wake-up for later ones.
// Usage: arm, then read the state you care about, then wait (until woken or a deadline).
class Notifier {
 public:
  class Waiter;

  // Registers a waiter now. `ex` is the executor on which the waiter will wait.
  Waiter arm(Executor ex);
  void notify_all();

 private:
  struct Slot;
  std::mutex mutex_;
  std::vector<std::weak_ptr<Slot>> armed_;
};

class Notifier::Waiter {
 public:
  // Waits until this waiter is woken (true) or the deadline passes (false).
  Task<bool> wait_until(Clock::time_point deadline);

 private:
  friend class Notifier;
  explicit Waiter(std::shared_ptr<Slot> s) : slot_(std::move(s)) {}
  std::shared_ptr<Slot> slot_;
};

// A permit that one holder at a time owns; waiters queue in arrival order without holding a
// thread. Releasing hands the permit to the next waiter.
class AsyncPermit {
 public:
  Task<void> acquire();
  void release();

 private:
  std::mutex mutex_;
  bool taken_ = false;
  std::vector<std::function<void()>> waiters_;
};

// An asynchronously initialised cell. One initialising caller at a time holds the permit; a
// failed initialisation leaves the cell empty and the next caller tries anew; once filled, reads
// take no lock.
template <class T>
class OnceCell {
 public:
  // The filled value, or nothing. Lock-free.
  const T* get() const { return filled_.load(std::memory_order_acquire) ? &*value_ : nullptr; }

  // `init` is a coroutine returning std::optional<T>-like success or failure as `R`; R must
  // offer `ok()` and `value()`. Returns a copy of the cell's value or init's failure.
  template <class Init>
  auto get_or_try_init(Init init) -> Task<typename std::invoke_result_t<Init>::value_type> {
    using R = typename std::invoke_result_t<Init>::value_type;
    if (const T* v = get()) co_return R(*v);
    co_await permit_.acquire();
    struct Release {
      AsyncPermit& p;
      ~Release() { p.release(); }
    } release{permit_};
    if (const T* v = get()) co_return R(*v);
    R r = co_await init();
    if (r.ok()) {
      value_.emplace(r.value());
      filled_.store(true, std::memory_order_release);
    }
    co_return r;
  }

 private:
  AsyncPermit permit_;
  std::optional<T> value_;
  std::atomic<bool> filled_{false};
};

}  // namespace qs::rt
