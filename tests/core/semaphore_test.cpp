#include "core/semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace kiv {
namespace {

// Acquires on another thread and reports whether it returned before the
// deadline.
bool acquireReturnsWithin(Semaphore& semaphore, std::chrono::milliseconds deadline) {
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        semaphore.acquire();
        returned = true;
    });
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!returned && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    const bool result = returned.load();
    if (!result) semaphore.release();  // let the waiter end
    waiter.join();
    return result;
}

TEST(Semaphore, FirstAcquireOfCountOneReturnsAtOnceThenWaits) {
    Semaphore semaphore(1);
    semaphore.acquire();
    EXPECT_FALSE(acquireReturnsWithin(semaphore, std::chrono::milliseconds(100)));
}

TEST(Semaphore, ReleaseWakesASleepingWaiter) {
    Semaphore semaphore(0);
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        semaphore.acquire();
        woke = true;
    });
    semaphore.release();
    waiter.join();
    EXPECT_TRUE(woke);
}

TEST(Semaphore, ReleasesWhileBusyLetLaterAcquiresReturnAtOnce) {
    Semaphore semaphore(0);
    for (int i = 0; i < 5; ++i) semaphore.release();
    for (int i = 0; i < 5; ++i) semaphore.acquire();  // none of these may block
    EXPECT_FALSE(acquireReturnsWithin(semaphore, std::chrono::milliseconds(100)));
}

}  // namespace
}  // namespace kiv
