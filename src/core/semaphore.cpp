#include "core/semaphore.h"

namespace kiv {

void Semaphore::release() { release(1); }

void Semaphore::release(int times) {
    std::lock_guard<std::mutex> lock(mutex);
    for (int i = 0; i < times; ++i) {
        if (count++ < 0) {
            ++wakeups;
            wakeupArrived.notify_one();
        }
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
