#include "inbound/server_time.h"

namespace kiv {

bool ServerTime::raise(int64_t time) {
    int64_t stored = lastSignalTime_.load();
    while (time > stored) {
        if (lastSignalTime_.compare_exchange_weak(stored, time)) return true;
    }
    return false;
}

// Not built yet: the "mb" text update comes with the receive path.
int ServerTime::updateLastSignalTime(const std::string&) { return 0; }

}  // namespace kiv
