#include "host/host_callbacks.h"

#include <atomic>
#include <cstdint>
#include <thread>
#include <type_traits>

#include "platform/platform.h"
#include "platform/thread_annotations.h"

namespace kiv {
namespace {

// Each call of a host function in flight is a node on its caller's stack,
// linked into one list for as long as it runs, with a ticket taken when it
// started, before it read its function. So the registration that leaves
// both functions null can wait for every call that may still run one of
// them (those with a ticket up to the last one taken when it looks), and
// tell whether its own thread is inside a host call. Nothing is allocated
// and nothing bounds the number of calls at once: no call waits for
// another.
class HostCall;

// Constant-initialised and trivially destructible, like HostCallbacks: the
// service's threads may still raise events while the process ends. Hence
// a spin lock (a mutex has a destructor in some runtimes); it is held only
// for a few reads and writes, never during a host call. No thread-local
// storage either: the leak checker's scan of a loaded library's dynamic
// thread-local blocks crashes now and then at exit.
class CAPABILITY("spin lock") SpinLock {
public:
    constexpr SpinLock() = default;
    void lock() ACQUIRE() {
        while (flag.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    }
    void unlock() RELEASE() { flag.clear(std::memory_order_release); }

private:
    std::atomic_flag flag = ATOMIC_FLAG_INIT;
};

static_assert(std::is_trivially_destructible<SpinLock>::value, "outlives every other object");
SpinLock callsLock;
HostCall* newestCall GUARDED_BY(callsLock) = nullptr;  // the calls in flight, newest first
uint64_t lastTicket GUARDED_BY(callsLock) = 0;

class SCOPED_CAPABILITY CallsLocked {
public:
    CallsLocked() ACQUIRE(callsLock) { callsLock.lock(); }
    ~CallsLocked() RELEASE() { callsLock.unlock(); }
    CallsLocked(const CallsLocked&) = delete;
    CallsLocked& operator=(const CallsLocked&) = delete;
};

class HostCall {
public:
    HostCall() : thread(std::this_thread::get_id()) {
        const CallsLocked locked;
        ticket = ++lastTicket;
        next = newestCall;
        if (next != nullptr) next->prev = this;
        newestCall = this;
    }
    ~HostCall() {
        const CallsLocked locked;
        if (prev != nullptr) prev->next = next;
        else newestCall = next;
        if (next != nullptr) next->prev = prev;
    }
    HostCall(const HostCall&) = delete;
    HostCall& operator=(const HostCall&) = delete;

    static bool onThread(std::thread::id thread) REQUIRES(callsLock) {
        for (const HostCall* call = newestCall; call != nullptr; call = call->next)
            if (call->thread == thread) return true;
        return false;
    }
    static bool startedBy(uint64_t lastStarted) REQUIRES(callsLock) {
        for (const HostCall* call = newestCall; call != nullptr; call = call->next)
            if (call->ticket <= lastStarted) return true;
        return false;
    }

private:
    const std::thread::id thread;
    uint64_t ticket GUARDED_BY(callsLock) = 0;
    HostCall* prev GUARDED_BY(callsLock) = nullptr;  // newer
    HostCall* next GUARDED_BY(callsLock) = nullptr;  // older
};

// Returns once no host call that started before it runs on another thread.
// Made from inside a host call it returns at once: the calls it would wait
// for may be waiting for this one. At process exit the other threads are
// gone, their calls with them.
void waitForEarlierCalls() {
    if (platform::processIsExiting()) return;
    uint64_t lastStarted = 0;
    {
        const CallsLocked locked;
        if (HostCall::onThread(std::this_thread::get_id())) return;
        lastStarted = lastTicket;
    }
    while (true) {
        {
            const CallsLocked locked;
            if (!HostCall::startedBy(lastStarted)) return;
        }
        platform::sleepMs(1);
    }
}

void waitIfBothNull() {
    const HostCallbacks& callbacks = HostCallbacks::instance();
    if (callbacks.outMethod.load() == nullptr && callbacks.notifyCallback.load() == nullptr)
        waitForEarlierCalls();
}

}  // namespace

HostCallbacks& HostCallbacks::instance() {
    // Constant-initialised and trivially destructible: it exists before any
    // thread can ask for it and is never torn down while threads still raise
    // events during exit.
    static HostCallbacks callbacks;
    return callbacks;
}

void HostCallbacks::registerOutMethod(OutMethod fn) {
    outMethod.store(fn);
    waitIfBothNull();
}

void HostCallbacks::registerNotifyCallback(NotifyCallback fn) {
    notifyCallback.store(fn);
    waitIfBothNull();
}

void raiseEvent(const char* name, const std::string& payload) {
    const HostCall call;
    const NotifyCallback notify = HostCallbacks::instance().notifyCallback.load();
    if (notify != nullptr) notify(name, payload.c_str(), 0, 0);
}

void callOutMethod(const char* method, intptr_t value, const void* value2, void* context) {
    const HostCall call;
    const OutMethod out = HostCallbacks::instance().outMethod.load();
    if (out != nullptr) out(method, value, value2, 0, context, 1);
}

}  // namespace kiv
