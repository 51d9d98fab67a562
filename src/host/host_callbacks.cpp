#include "host/host_callbacks.h"

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/platform.h"

namespace kiv {
namespace {

// The calls of host functions in flight, so that a registration can wait
// for those that may still use the function it replaced. Each call is
// counted under the generation in which it read the function; a
// registration moves on to a new generation after storing its function and
// waits until no call of an earlier generation runs, except its own
// thread's (a registration from inside a host function). Calls of later
// generations read the new function.
struct CallsInFlight {
    uint64_t generation;
    std::thread::id thread;
    int calls;
};
// Threads in host calls at one time, more than the library ever runs; a
// further caller waits for a place.
constexpr int kMaxCallers = 64;

// Constant-initialised and trivially destructible, like HostCallbacks: the
// service's threads may still raise events while the process ends. Hence
// a spin lock (a mutex has a destructor in some runtimes); it is held only
// for a few reads and writes, never during a host call.
std::atomic_flag callsLock = ATOMIC_FLAG_INIT;  // guards the three below
uint64_t callGeneration = 0;
CallsInFlight callsInFlight[kMaxCallers];
int callerCount = 0;

class CallsLocked {
public:
    CallsLocked() {
        while (callsLock.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    }
    ~CallsLocked() { callsLock.clear(std::memory_order_release); }
    CallsLocked(const CallsLocked&) = delete;
    CallsLocked& operator=(const CallsLocked&) = delete;
};

// REQUIRES: `callsLock` held.
CallsInFlight* findCaller(uint64_t generation, std::thread::id thread) {
    for (int i = 0; i < callerCount; ++i) {
        CallsInFlight& entry = callsInFlight[i];
        if (entry.generation == generation && entry.thread == thread) return &entry;
    }
    return nullptr;
}

// REQUIRES: `callsLock` held.
bool earlierCallsRun(uint64_t replaced, std::thread::id self) {
    for (int i = 0; i < callerCount; ++i) {
        const CallsInFlight& entry = callsInFlight[i];
        if (entry.generation <= replaced && entry.thread != self) return true;
    }
    return false;
}

// Counts one call of a host function for as long as it runs.
class HostCall {
public:
    HostCall() : thread(std::this_thread::get_id()) {
        while (!enter()) platform::sleepMs(1);  // every place taken: wait for one
    }
    ~HostCall() {
        const CallsLocked locked;
        CallsInFlight* entry = findCaller(generation, thread);
        if (--entry->calls == 0) *entry = callsInFlight[--callerCount];
    }
    HostCall(const HostCall&) = delete;
    HostCall& operator=(const HostCall&) = delete;

private:
    bool enter() {
        const CallsLocked locked;
        generation = callGeneration;
        if (CallsInFlight* entry = findCaller(generation, thread)) {
            ++entry->calls;
            return true;
        }
        if (callerCount == kMaxCallers) return false;
        callsInFlight[callerCount++] = CallsInFlight{generation, thread, 1};
        return true;
    }

    const std::thread::id thread;
    uint64_t generation = 0;
};

void waitForEarlierCalls() {
    const std::thread::id self = std::this_thread::get_id();
    uint64_t replaced = 0;
    {
        const CallsLocked locked;
        replaced = callGeneration++;
    }
    while (true) {
        {
            const CallsLocked locked;
            if (!earlierCallsRun(replaced, self)) return;
        }
        platform::sleepMs(1);
    }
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
    waitForEarlierCalls();
}

void HostCallbacks::registerNotifyCallback(NotifyCallback fn) {
    notifyCallback.store(fn);
    waitForEarlierCalls();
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
