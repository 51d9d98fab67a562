#include "host/host_callbacks.h"

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/platform.h"

namespace kiv {
namespace {

// The calls of host functions in flight, counted in two phases, so that
// the registration that leaves both functions null can wait for the calls
// that may still run one of them. A call is counted in the phase current
// when it starts, before it reads its function; the waiting registration
// makes the other phase current and waits until the one it left is empty:
// every call that can have read a function before the store started in
// it, and every call that starts later reads null. Each phase is a plain
// count, so any number of calls may run at once and none waits for another.
//
// Constant-initialised and trivially destructible, like HostCallbacks: the
// service's threads may still raise events while the process ends. Hence
// a spin lock (a mutex has a destructor in some runtimes); it is held only
// for a few reads and writes, never during a host call.
std::atomic_flag callsLock = ATOMIC_FLAG_INIT;  // guards the two below
unsigned currentPhase = 0;
unsigned callsInPhase[2] = {0, 0};
// Between waits the phase that is not current is empty: each wait empties
// the phase it leaves before the next wait may start. One wait at a time.
std::atomic_flag waitLock = ATOMIC_FLAG_INIT;

// This thread's host calls in flight: a registration made from inside a
// host function never waits, since the calls it would wait for may be
// waiting for this one. A trivial thread-local, with nothing to tear down.
thread_local int ownCallsInFlight = 0;

class CallsLocked {
public:
    CallsLocked() {
        while (callsLock.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    }
    ~CallsLocked() { callsLock.clear(std::memory_order_release); }
    CallsLocked(const CallsLocked&) = delete;
    CallsLocked& operator=(const CallsLocked&) = delete;
};

// Counts one call of a host function for as long as it runs.
class HostCall {
public:
    HostCall() {
        const CallsLocked locked;
        phase = currentPhase;
        ++callsInPhase[phase];
        ++ownCallsInFlight;
    }
    ~HostCall() {
        const CallsLocked locked;
        --callsInPhase[phase];
        --ownCallsInFlight;
    }
    HostCall(const HostCall&) = delete;
    HostCall& operator=(const HostCall&) = delete;

private:
    unsigned phase = 0;
};

bool phaseEmpty(unsigned phase) {
    const CallsLocked locked;
    return callsInPhase[phase] == 0;
}

// Returns once no host call that started before this one's store runs on
// another thread. Waits that overlap go one after the other.
void waitForEarlierCalls() {
    if (ownCallsInFlight != 0) return;
    while (waitLock.test_and_set(std::memory_order_acquire)) platform::sleepMs(1);
    unsigned left = 0;
    {
        const CallsLocked locked;
        left = currentPhase;
        currentPhase ^= 1u;
    }
    while (!phaseEmpty(left)) platform::sleepMs(1);
    waitLock.clear(std::memory_order_release);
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
