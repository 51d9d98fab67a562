// For tests of waits that must never become deadlocks.
#ifndef KIV_TESTS_RETURNS_WITHIN_H
#define KIV_TESTS_RETURNS_WITHIN_H

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kivtest {

// Runs body on a thread of its own and waits until it returns or timeout
// passes. A body still running then is deadlocked: nothing can end its
// threads, nor the test's tear-down that would wait for them, so the
// failure is reported and the test process ends at once.
inline void expectReturnsWithin(std::chrono::milliseconds timeout, const char* what,
                                std::function<void()> body) {
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool returned = false;  // guarded by mutex
    };
    const auto done = std::make_shared<Done>();
    std::thread runner([done, body = std::move(body)] {
        body();
        const std::lock_guard<std::mutex> lock(done->mutex);
        done->returned = true;
        done->changed.notify_all();
    });
    bool returned = false;
    {
        std::unique_lock<std::mutex> lock(done->mutex);
        returned = done->changed.wait_for(lock, timeout, [&] { return done->returned; });
    }
    if (returned) {
        runner.join();
        return;
    }
    runner.detach();
    ADD_FAILURE() << what << " did not return within " << timeout.count() << " ms";
    std::fflush(stdout);
    std::_Exit(1);
}

}  // namespace kivtest

#endif
