#include "host/host_callbacks.h"

namespace kiv {

HostCallbacks& HostCallbacks::instance() {
    // Constant-initialised and trivially destructible: it exists before any
    // thread can ask for it and is never torn down while threads still raise
    // events during exit.
    static HostCallbacks callbacks;
    return callbacks;
}

void raiseEvent(const char* name, const std::string& payload) {
    const NotifyCallback notify = HostCallbacks::instance().notifyCallback.load();
    if (notify != nullptr) notify(name, payload.c_str(), 0, 0);
}

void callOutMethod(const char* method, intptr_t value, const void* value2, void* context) {
    const OutMethod out = HostCallbacks::instance().outMethod.load();
    if (out != nullptr) out(method, value, value2, 0, context, 1);
}

}  // namespace kiv
