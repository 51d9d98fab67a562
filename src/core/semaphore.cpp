#include "core/semaphore.h"

namespace kiv {

void Semaphore::release() {
    std::lock_guard<std::mutex> lock(mutex);
    const int oldCount = count++;
    if (oldCount < 0) {
        ++wakeups;
        wakeupArrived.notify_one();
    }
}

void Semaphore::acquire() {
    std::unique_lock<std::mutex> lock(mutex);
    if (--count < 0) {
        wakeupArrived.wait(lock, [this] { return wakeups >= 1; });
        --wakeups;
    }
}

}  // namespace kiv
