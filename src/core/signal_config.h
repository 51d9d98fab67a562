// What the host configures through the setters.
#ifndef KIV_CORE_SIGNAL_CONFIG_H
#define KIV_CORE_SIGNAL_CONFIG_H

#include <atomic>
#include <string>

namespace kiv {

// The texts are written by host threads without a lock, before the host
// enters the room and starts work; workers and service threads only read
// them afterwards. The flags may change at any time and are atomic.
struct SignalConfig {
    std::string version;                  // stamped into every custom signal
    std::atomic<bool> useReceipt{false};  // receipt ids on single-receiver signals
    std::string configText1;              // passed to the service's init
    std::string configText2;
    std::string configText3;
    std::string queryScope;   // setConfig text 6: scope of the history queries
    std::string ownUserId;    // setConfig text 4: the current user
    std::string configText5;
    std::atomic<bool> netWorkLive{true};  // read by the ordering worker
    std::string dimension;                // the room dimension for the service's init
    std::atomic<bool> fetchMidOnStart{false};  // startWork's request for mid messages
};

}  // namespace kiv

#endif
