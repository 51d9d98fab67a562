/*
 * Hands permits from releasers to acquirers, with count and wakeups changed only under the mutex.
 */
#include "core/semaphore.h"

namespace kiv {

void Semaphore::release() { release(1); }

void Semaphore::release(int times) {
    MutexLock lock(mutex);
    for (int i = 0; i < times; ++i) {
        if (count++ < 0) {
            ++wakeups;
            wakeupArrived.notify_one();
        }
    }
}

void Semaphore::acquire() {
    MutexLock lock(mutex);
    // Waiting on wakeups makes a spurious wake sleep again.
    if (--count < 0) {
        while (wakeups < 1) lock.wait(wakeupArrived);
        --wakeups;
    }
}

}  // namespace kiv
