// Threads that are known to run when their creator goes on.
#ifndef KIV_CORE_STARTED_THREAD_H
#define KIV_CORE_STARTED_THREAD_H

#include <functional>
#include <future>
#include <thread>
#include <utility>

namespace kiv {

// Starts a thread on body and returns once the thread has begun running.
// A process that ends while one of its threads is still being set up can
// crash under Wine; a thread that runs is ended cleanly. The wait is short:
// the time the system takes to schedule the new thread.
template <typename Body>
std::thread startThread(Body body) {
    std::promise<void> running;
    std::future<void> started = running.get_future();
    std::thread thread([body = std::move(body), running = std::move(running)]() mutable {
        running.set_value();
        body();
    });
    started.wait();
    return thread;
}

}  // namespace kiv

#endif
