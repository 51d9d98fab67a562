#include "outbound/stop_wait.h"

#include <chrono>

namespace kiv {

bool StopWait::wait(int ms) {
    MutexLock lock(mutex);
    if (running.load()) lock.waitFor(woken, std::chrono::milliseconds(ms));
    return running.load();
}

void StopWait::stop() {
    {
        // Taking the mutex orders the flag before the waiter's check, so the
        // notification cannot fall between its check and its sleep.
        MutexLock lock(mutex);
        running.store(false);
    }
    woken.notify_one();
}

}  // namespace kiv
