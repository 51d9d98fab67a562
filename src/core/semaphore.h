// The counting semaphore that wakes the dispatch worker.
#ifndef KIV_CORE_SEMAPHORE_H
#define KIV_CORE_SEMAPHORE_H

#include <condition_variable>

#include "platform/mutex.h"

namespace kiv {

class Semaphore {
public:
    explicit Semaphore(int initialCount) : count(initialCount) {}

    // Adds one to the count; wakes one waiter when the count was below 0.
    void release();

    // The same as that many release() calls in a row, under one lock.
    void release(int times);

    // Takes one from the count; when that leaves it below 0, sleeps until a
    // release hands over a wakeup.
    void acquire();

private:
    Mutex mutex;
    std::condition_variable wakeupArrived;
    int count GUARDED_BY(mutex);
    int wakeups GUARDED_BY(mutex) = 0;
};

}  // namespace kiv

#endif
