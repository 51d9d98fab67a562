#include "outbound/stop_wait.h"

#include <chrono>

namespace kiv {

bool StopWait::wait(int ms) {
    MutexLock lock(mutex);
    if (running) lock.waitFor(woken, std::chrono::milliseconds(ms));
    return running;
}

void StopWait::stop() {
    {
        // Under the mutex, so that the notification cannot fall between the
        // waiter's check and its sleep.
        MutexLock lock(mutex);
        running = false;
    }
    woken.notify_one();
}

}  // namespace kiv
