/*
 * Worker threads run one io_context, which a work guard keeps alive while idle, and blocking jobs
 * go to a separate thread pool. Detached tasks report an escaped exception to a handler shared
 * through a shared_ptr. Notifier gives each armed waiter a one-slot channel that notify_all fills
 * once. AsyncPermit is a first-come queue for coroutines, each resumed by posting its completion
 * handler. shutdown stops and joins the workers first and the blocking pool last; the destructor
 * calls it.
 */
#include "platform/runtime/runtime.hpp"

#include <algorithm>

namespace qs::rt {

std::string describe_exception(const std::exception_ptr& e) {
  if (!e) return "no exception";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown exception";
  }
}

Runtime::Runtime(unsigned workers, unsigned blocking)
    : work_(asio::make_work_guard(io_)),
      blocking_(std::max(blocking ? blocking : std::thread::hardware_concurrency(), kMinBlocking)),
      on_escape_(std::make_shared<std::function<void(const std::string&)>>()) {
  const unsigned n = std::max(workers ? workers : std::thread::hardware_concurrency(), kMinWorkers);
  workers_.reserve(n);
  for (unsigned i = 0; i < n; ++i) workers_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { shutdown(); }

void Runtime::set_escaped_exception_handler(std::function<void(const std::string&)> handler) {
  *on_escape_ = std::move(handler);
}

void Runtime::spawn(Task<void> task) {
  // The completion captures the shared handler object rather than this, so a handler set after
  // spawning is still the one called.
  asio::co_spawn(io_, std::move(task), [on_escape = on_escape_](std::exception_ptr e) {
    if (e && *on_escape) (*on_escape)(describe_exception(e));
  });
}

void Runtime::shutdown() {
  // stopped_ makes a second call, such as the destructor's after an explicit shutdown, do nothing.
  if (stopped_) return;
  stopped_ = true;
  work_.reset();
  io_.stop();
  for (auto& t : workers_) {
    if (t.joinable()) t.join();
  }
  blocking_.stop();
  blocking_.join();
}

Task<void> sleep_for(Clock::duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

// One armed waiter: a channel with room for one wake-up, so a trigger that comes before the wait
// begins is still seen by that wait.
struct Notifier::Slot {
  explicit Slot(const Executor& ex) : channel(ex, 1) {}
  asio::experimental::concurrent_channel<void(asio::error_code, bool)> channel;
};

Notifier::Waiter Notifier::arm(Executor ex) {
  auto slot = std::make_shared<Slot>(std::move(ex));
  std::lock_guard lock(mutex_);
  // Pruning expired entries on each arm keeps waiters that were dropped without being woken from
  // piling up.
  std::erase_if(armed_, [](const std::weak_ptr<Slot>& w) { return w.expired(); });
  armed_.push_back(slot);
  return Waiter(std::move(slot));
}

void Notifier::notify_all() {
  std::vector<std::weak_ptr<Slot>> woken;
  {
    std::lock_guard lock(mutex_);
    // Swapping under the lock removes every armed waiter, so each is woken once and a waiter armed
    // after this point is not woken by it.
    woken.swap(armed_);
  }
  for (auto& w : woken) {
    // With room for one message, try_send stores the wake-up even if the waiter has not started
    // receiving yet.
    if (auto s = w.lock()) s->channel.try_send(asio::error_code{}, true);
  }
}

Task<bool> Notifier::Waiter::wait_until(Clock::time_point deadline) {
  using namespace asio::experimental::awaitable_operators;
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer timer(ex, deadline);
  auto r =
      co_await (slot_->channel.async_receive(asio::experimental::as_tuple(asio::use_awaitable)) ||
                timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
  // Index 0 means the channel finished first, and a clear error code means a real wake-up; a timer
  // that wins yields false.
  co_return r.index() == 0 && !std::get<0>(std::get<0>(r));
}

Task<void> AsyncPermit::acquire() {
  auto ex = co_await asio::this_coro::executor;
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [this, ex](auto handler) {
        std::unique_lock lock(mutex_);
        // An uncontended acquire still posts the handler, so the coroutine resumes through its
        // executor and never inline inside the initiation.
        if (!taken_) {
          taken_ = true;
          lock.unlock();
          asio::post(ex, std::move(handler));
          return;
        }
        // The handler is move-only while std::function must be copyable, so the handler is held
        // through a shared_ptr.
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        waiters_.push_back([ex, shared] { asio::post(ex, std::move(*shared)); });
      },
      asio::use_awaitable);
}

void AsyncPermit::release() {
  std::function<void()> next;
  {
    std::lock_guard lock(mutex_);
    // taken_ is cleared only when nobody waits; otherwise it stays true and ownership passes
    // straight to the oldest waiter, resumed outside the lock.
    if (waiters_.empty()) {
      taken_ = false;
      return;
    }
    next = std::move(waiters_.front());
    waiters_.erase(waiters_.begin());
  }
  next();
}

}  // namespace qs::rt
