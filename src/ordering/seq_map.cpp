#include "ordering/seq_map.h"

#include "platform/platform.h"

namespace kiv {

SeqMap::SenderOrder& SeqMap::orderOf(const std::string& senderId, int32_t seq) {
    const auto found = senders.find(senderId);
    if (found != senders.end()) {
        recency.splice(recency.end(), recency, found->second.recency);
        return found->second.order;
    }
    SenderOrder order;
    order.last = seq;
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
    if (forgottenSenders != 0) forgottenTally.add(forgottenSenders, 0, platform::tickCountMs());
    return entered->second.order;
}

void SeqMap::clear() {
    recency.clear();
    senders.clear();
    charged = 0;
}

}  // namespace kiv
