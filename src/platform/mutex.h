// std::mutex, std::recursive_mutex and their guards as clang's
// thread-safety analysis sees them: libstdc++ declares no capabilities, so
// members guarded by a bare standard mutex would go unchecked.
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

// std::recursive_mutex as the analysis sees it. The analysis counts no
// re-entries: it flags a scope that takes the mutex while it is known held,
// so a function takes it once; it is entered again only through calls that
// the analysis does not follow (a service calling back inside its call).
class CAPABILITY("mutex") RecursiveMutex {
public:
    void lock() ACQUIRE() { mutex.lock(); }
    void unlock() RELEASE() { mutex.unlock(); }

private:
    std::recursive_mutex mutex;
};

// Holds a RecursiveMutex for its scope.
class SCOPED_CAPABILITY RecursiveMutexLock {
public:
    explicit RecursiveMutexLock(RecursiveMutex& m) ACQUIRE(m) : mutex(m) { mutex.lock(); }
    ~RecursiveMutexLock() RELEASE() { mutex.unlock(); }
    RecursiveMutexLock(const RecursiveMutexLock&) = delete;
    RecursiveMutexLock& operator=(const RecursiveMutexLock&) = delete;

private:
    RecursiveMutex& mutex;
};

}  // namespace kiv

#endif
