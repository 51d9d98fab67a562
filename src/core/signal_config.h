// What the host configures through the setters.
#ifndef KIV_CORE_SIGNAL_CONFIG_H
#define KIV_CORE_SIGNAL_CONFIG_H

#include <atomic>

#include "core/shared_text.h"

namespace kiv {

// Written by the setters on host threads, read by the workers, the receipt
// threads and the service's threads, at any time: a host may change a
// setting while signals flow. Each text is a SharedText (readers get one
// whole value of one moment) and each flag is atomic.
struct SignalConfig {
    SharedText version;                   // stamped into every custom signal
    std::atomic<bool> useReceipt{false};  // receipt ids on single-receiver signals
    SharedText configText1;               // passed to the service's init
    SharedText configText2;
    SharedText configText3;
    SharedText queryScope;  // setConfig text 6: scope of the history queries
    SharedText ownUserId;   // setConfig text 4: the current user
    SharedText configText5;
    std::atomic<bool> netWorkLive{true};  // read by the ordering worker
    SharedText dimension;                 // the room dimension for the service's init
    std::atomic<bool> fetchMidOnStart{false};  // startWork's request for mid messages
};

}  // namespace kiv

#endif
