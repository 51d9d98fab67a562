// std::mutex and its guard as clang's thread-safety analysis sees them:
// libstdc++ declares no capabilities, so members guarded by a bare
// std::mutex would go unchecked.
#ifndef KIV_PLATFORM_MUTEX_H
#define KIV_PLATFORM_MUTEX_H

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/thread_annotations.h"

namespace kiv {

class CAPABILITY("mutex") Mutex {
public:
    void lock() ACQUIRE() { mutex.lock(); }
    void unlock() RELEASE() { mutex.unlock(); }

private:
    friend class MutexLock;
    std::mutex mutex;
};

// Holds a Mutex for its scope. Condition variables wait through it, so
// that the analysis sees the lock held before and after the wait; the
// caller tests its condition around wait() itself, in the locked scope.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& m) ACQUIRE(m) : lock(m.mutex) {}
    ~MutexLock() RELEASE() {}
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void wait(std::condition_variable& cv) { cv.wait(lock); }
    template <class Rep, class Period>
    void waitFor(std::condition_variable& cv, std::chrono::duration<Rep, Period> timeout) {
        cv.wait_for(lock, timeout);
    }

private:
    std::unique_lock<std::mutex> lock;
};

}  // namespace kiv

#endif
