#include "outbound/stop_wait.h"

#include <chrono>

namespace kiv {

bool StopWait::wait(int ms) {
    std::unique_lock<std::mutex> lock(mutex);
    if (running.load()) woken.wait_for(lock, std::chrono::milliseconds(ms));
    return running.load();
}

void StopWait::stop() {
    {
        // Taking the mutex orders the flag before the waiter's check, so the
        // notification cannot fall between its check and its sleep.
        std::lock_guard<std::mutex> lock(mutex);
        running.store(false);
    }
    woken.notify_one();
}

}  // namespace kiv
