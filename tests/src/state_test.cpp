#include "src/state.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <thread>

using namespace std::chrono_literals;

namespace {

TEST(CcxDownloadState, StartsPendingAndHandsOutCopies) {
  qs::CcxDownloadState s;
  EXPECT_EQ(qs::get_ccx_status(s), qs::CcxDownloadStatus(qs::CcxPending{}));
  qs::set_ccx_status(s, qs::CcxFailed{"Download error: boom"});
  auto copy = qs::get_ccx_status(s);
  std::get<qs::CcxFailed>(copy).text = "changed";
  EXPECT_EQ(qs::get_ccx_status(s), qs::CcxDownloadStatus(qs::CcxFailed{"Download error: boom"}));
}

TEST(CcxDownloadState, CopiesShareTheStatusAndTheNotifier) {
  qs::CcxDownloadState a;
  qs::CcxDownloadState b = a;
  qs::set_ccx_status(b, qs::CcxReady{});
  EXPECT_EQ(qs::get_ccx_status(a), qs::CcxDownloadStatus(qs::CcxReady{}));
  EXPECT_EQ(&a.notifier(), &b.notifier());
}

// A waiter armed before a change is woken by it and reads the new state; setting the state that
// is already stored wakes armed waiters all the same.
TEST(CcxDownloadState, EverySetWakesTheWaitersArmedBeforeIt) {
  qs::rt::Runtime rt(2, 2);
  qs::CcxDownloadState s;
  for (auto next : {qs::CcxDownloadStatus(qs::CcxReady{}), qs::CcxDownloadStatus(qs::CcxReady{})}) {
    std::promise<std::pair<bool, bool>> seen;
    std::promise<void> armed;
    rt.spawn([](qs::CcxDownloadState s, std::promise<std::pair<bool, bool>>& seen,
                std::promise<void>& armed) -> qs::rt::Task<void> {
      auto w = s.notifier().arm(co_await asio::this_coro::executor);
      armed.set_value();
      const bool woken = co_await w.wait_until(qs::rt::Clock::now() + 10s);
      seen.set_value({woken, std::holds_alternative<qs::CcxReady>(qs::get_ccx_status(s))});
    }(s, seen, armed));
    armed.get_future().get();
    qs::set_ccx_status(s, next);
    auto [woken, ready] = seen.get_future().get();
    EXPECT_TRUE(woken);
    EXPECT_TRUE(ready);
  }
}

// The download task stores the counters while the polling command reads them on another thread:
// each read is one whole value the writer stored (never torn, never going back), and the two
// counters do not disturb each other.
TEST(DownloadProgress, StartsAtZeroAndIsReadWholeWhileWritten) {
  qs::DownloadProgress p;
  EXPECT_EQ(p.total.load(), 0u);
  EXPECT_EQ(p.downloaded.load(), 0u);

  constexpr std::uint64_t kSteps = 100000;
  constexpr std::uint64_t kBothHalves = 0x0000000100000001;  // k in the high and the low half
  p.total.store(kSteps * kBothHalves);
  std::thread writer([&] {
    for (std::uint64_t k = 1; k <= kSteps; ++k) p.downloaded.store(k * kBothHalves);
  });
  std::uint64_t last = 0;
  std::uint64_t torn = 0, went_back = 0;
  while (last != kSteps * kBothHalves) {
    const std::uint64_t seen = p.downloaded.load();
    if (seen >> 32 != (seen & 0xFFFFFFFF)) {
      torn = seen;
      break;
    }
    if (seen < last) {
      went_back = seen;
      break;
    }
    last = seen;
  }
  writer.join();
  EXPECT_EQ(torn, 0u) << std::hex << torn;
  EXPECT_EQ(went_back, 0u) << "after " << last;
  EXPECT_EQ(p.total.load(), kSteps * kBothHalves);
}

}  // namespace
