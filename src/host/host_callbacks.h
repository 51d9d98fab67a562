// The host's two functions and the one way every event and out-method call
// reaches them.
#ifndef KIV_HOST_HOST_CALLBACKS_H
#define KIV_HOST_HOST_CALLBACKS_H

#include <atomic>
#include <string>

#include "kiv_signal.h"

namespace kiv {

// The process-wide pair of host functions. Each entry is read once at each
// use and skipped when empty; any thread may replace it at any time.
class HostCallbacks {
public:
    static HostCallbacks& instance();

    // The registrations of the exports: store fn, then return once no call
    // of a function registered before is still running on another thread.
    // After registering null, the library calls nothing of the host's; a
    // host may then unload the code of its functions. A call of the
    // host's that waits for the registering thread would wait for ever:
    // REQUIRES: no host function in flight waits for the calling thread.
    void registerOutMethod(OutMethod fn);
    void registerNotifyCallback(NotifyCallback fn);

    std::atomic<OutMethod> outMethod{nullptr};
    std::atomic<NotifyCallback> notifyCallback{nullptr};

private:
    constexpr HostCallbacks() = default;
};

// Calls the notify callback read at this moment with (name, payload, 0, 0)
// on the calling thread; drops the event when none is registered.
void raiseEvent(const char* name, const std::string& payload);

// Calls the out method read at this moment with (method, value, value2, 0,
// context, 1); does nothing when none is registered.
void callOutMethod(const char* method, intptr_t value, const void* value2, void* context);

}  // namespace kiv

#endif
