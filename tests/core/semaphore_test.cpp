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
    for (const bool inOneCall : {false, true}) {
        Semaphore semaphore(0);
        if (inOneCall) {
            semaphore.release(5);
        } else {
            for (int i = 0; i < 5; ++i) semaphore.release();
        }
        for (int i = 0; i < 5; ++i) semaphore.acquire();  // none of these may block
        EXPECT_FALSE(acquireReturnsWithin(semaphore, std::chrono::milliseconds(100))) << inOneCall;
    }
}

TEST(Semaphore, SeveralReleasesInOneCallWakeTheSleeperAndCountTheRest) {
    Semaphore semaphore(0);
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        semaphore.acquire();
        woke = true;
    });
    // The waiter may or may not sleep yet: either way three releases leave
    // two acquisitions that return at once.
    semaphore.release(3);
    waiter.join();
    EXPECT_TRUE(woke);
    semaphore.acquire();
    semaphore.acquire();
    EXPECT_FALSE(acquireReturnsWithin(semaphore, std::chrono::milliseconds(100)));
}

}  // namespace
}  // namespace kiv
