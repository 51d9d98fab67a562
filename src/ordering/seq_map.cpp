#include "ordering/seq_map.h"

#include "platform/platform.h"

namespace kiv {

SeqMap::SenderOrder& SeqMap::orderOf(const std::string& senderId, int32_t seq, bool heard,
                                     bool* isNew) {
    const auto found = senders.find(senderId);
    if (isNew != nullptr) *isNew = found == senders.end();
    if (found != senders.end()) {
        if (!heard) return found->second.order;
        recency.splice(recency.end(), recency, found->second.recency);
        found->second.order.heardAt = platform::tickCountMs();
        return found->second.order;
    }
    const uint32_t now = platform::tickCountMs();
    SenderOrder order;
    order.last = seq;
    order.heardAt = now;
    const auto entered = senders.emplace(senderId, Entry{order, {}}).first;
    entered->second.recency = recency.insert(recency.end(), entered);
    charged += chargeOf(senderId);
    uint64_t forgottenSenders = 0;
    // The sender just entered is heard from latest, so never forgotten here.
    while (charged > budgetBytes && senders.size() > 1) {
        const Senders::iterator oldest = recency.front();
        charged -= chargeOf(oldest->first);
        recency.pop_front();
        senders.erase(oldest);
        ++forgottenSenders;
    }
    if (forgottenSenders != 0) forgottenTally.add(forgottenSenders, 0, now);
    return entered->second.order;
}

// The recency list runs in the order of heardAt: from its back, past the
// senders still heard from, to the first one the last query covered.
bool SeqMap::quietSenders(bool covered, uint32_t coveredUntil, uint32_t now, uint32_t quietMs,
                          int64_t& earliest) const {
    bool found = false;
    for (auto sender = recency.rbegin(); sender != recency.rend(); ++sender) {
        const SenderOrder& order = (*sender)->second.order;
        if (now - order.heardAt < quietMs) continue;
        if (covered && static_cast<int32_t>(order.heardAt - coveredUntil) <= 0) break;
        found = true;
        if (order.signalTimeAtLast < earliest) earliest = order.signalTimeAtLast;
    }
    return found;
}

void SeqMap::clear() {
    recency.clear();
    senders.clear();
    charged = 0;
}

}  // namespace kiv
