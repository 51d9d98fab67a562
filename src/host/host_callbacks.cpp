#include "host/host_callbacks.h"

#include <mutex>

#include "platform/platform.h"

namespace kiv {
namespace {

// Calls of host functions in flight, counted in two generations, so that a
// registration can wait for the calls that may still use the function it
// replaced: it moves later calls to the other generation and waits until
// the old one is empty. Calls that start after the move read the new
// function.
std::atomic<unsigned> callGeneration{0};
std::atomic<int> callsInFlight[2];
// This thread's own calls in flight, per generation: a registration made
// from inside a host function does not wait for itself.
thread_local int ownCallsInFlight[2];
// One registration moves and waits at a time.
std::mutex registrationMutex;

// Counts one call of a host function for as long as it runs.
class HostCall {
public:
    HostCall() {
        // A move of the generation between the read and the count would let
        // a registration miss this call: count again in the new one.
        while (true) {
            const unsigned generation = callGeneration.load();
            slot = generation & 1u;
            ++callsInFlight[slot];
            if (callGeneration.load() == generation) break;
            --callsInFlight[slot];
        }
        ++ownCallsInFlight[slot];
    }
    ~HostCall() {
        --ownCallsInFlight[slot];
        --callsInFlight[slot];
    }
    HostCall(const HostCall&) = delete;
    HostCall& operator=(const HostCall&) = delete;

private:
    unsigned slot = 0;
};

void waitForEarlierCalls() {
    std::lock_guard<std::mutex> lock(registrationMutex);
    const unsigned old = callGeneration.fetch_add(1) & 1u;
    while (callsInFlight[old].load() > ownCallsInFlight[old]) platform::sleepMs(1);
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
