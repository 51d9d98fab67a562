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

    // The registrations of the exports: store fn. A replacement returns at
    // once; a call that read the function before may finish with it. The
    // registration that leaves both entries null returns once no host call
    // that started before it is still running on another thread, and from
    // then on the library calls nothing of the host's: a host may unload
    // the code of its functions. Made from inside a host call, it cannot
    // wait for the others (they may be waiting for this one) and returns at
    // once. REQUIRES (outside a host call): no host function in flight waits
    // for the calling thread.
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
