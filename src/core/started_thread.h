// Threads that are known to run when their creator goes on.
#ifndef KIV_CORE_STARTED_THREAD_H
#define KIV_CORE_STARTED_THREAD_H

#include <functional>
#include <future>
#include <thread>
#include <utility>

#include "base/entry_guard.h"

namespace kiv {

// Starts a thread on body and returns once the thread has begun running.
// What body throws ends the thread, logged, never the process.
// A process that ends while one of its threads is still being set up can
// crash under Wine; a thread that runs is ended cleanly. The wait is short:
// the time the system takes to schedule the new thread.
template <typename Body>
std::thread startThread(Body body) {
    std::promise<void> running;
    std::future<void> started = running.get_future();
    std::thread thread([body = std::move(body), running = std::move(running)]() mutable {
        running.set_value();
        // Bodies guard each piece of their work; this keeps anything that
        // still escapes from ending the process with the thread.
        runGuarded("thread", body);
    });
    started.wait();
    return thread;
}

}  // namespace kiv

#endif
