// The bookkeeping behind ordering and de-duplication of received signals.
#ifndef KIV_ORDERING_ORDERING_STATE_H
#define KIV_ORDERING_ORDERING_STATE_H

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "core/signal_msg.h"

namespace kiv {

struct OrderingState {
    // Signal key to the local time (ms) it was handed on; ordering worker only.
    std::map<std::string, int64_t> recvKeyMap;

    // The other road is always in use; nothing changes this.
    const bool otherRoadEnabled = true;

    // Per sender id, the other road's copies by sequence number, kept for
    // filling gaps; guarded by `otherRoadMutex`.
    std::map<std::string, std::map<int, SignalMsgPtr>> otherRoadCache;
    std::mutex otherRoadMutex;

    // At most this many cached copies per sender.
    static constexpr uint32_t otherRoadCacheLimit = 30;

    // Per sender id, the last sequence number handed on; ordering worker only.
    std::map<std::string, int32_t> lastSeqMap;
};

}  // namespace kiv

#endif
