// The last sequence number handed on per sender, within a budget in bytes.
#ifndef KIV_ORDERING_SEQ_MAP_H
#define KIV_ORDERING_SEQ_MAP_H

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "core/budget_charge.h"
#include "core/memory_budget.h"

namespace kiv {

// Ordering worker only. Past the budget the sender not heard from for the
// longest time is forgotten: its next signal is taken as its first, in
// order, so what is lost is the gap check of that one signal.
class SeqMap {
public:
    // What the ordering knows of one sender.
    struct SenderOrder {
        int32_t last = 0;  // the last number handed on in order or as a filler
        // The highest number handed on past a gap that was given up: the
        // numbers up to it are not waited for again. Valid once passedGap.
        int32_t passedGapThrough = 0;
        // The largest time of a service-road signal seen when last was set:
        // the sender's signals after it were stamped about then or later.
        int64_t signalTimeAtLast = 0;
        // The largest time of a service-road signal seen when the service
        // road last brought one of the sender's; 0 before it did.
        int64_t serviceTimeAtHeard = 0;
        // Since then: when the first of the sender's other-road copies went
        // on before its twin (tick count), and how many did.
        uint32_t firstCopyAheadAt = 0;
        uint16_t copiesAhead = 0;
        bool passedGap = false;
        // The silence (ServiceRoadSilence's count) in which the sender's
        // service road was found silent; 0 when it was not.
        uint32_t silentIn = 0;
        // When the sender was last heard from, or entered (tick count).
        uint32_t heardAt = 0;
    };

    explicit SeqMap(size_t budgetBytes = budget::kSeqMapBudgetBytes) : budgetBytes(budgetBytes) {}

    // The sender's last number, entered as seq when the sender is new. A
    // new sender, or one heard from (a signal of its arrived on a road),
    // becomes the one heard from latest, at the tick count now. isNew,
    // where given, tells whether the sender was new.
    SenderOrder& orderOf(const std::string& senderId, int32_t seq, bool heard = true,
                         bool* isNew = nullptr);
    int32_t& lastFor(const std::string& senderId, int32_t seq) {
        return orderOf(senderId, seq).last;
    }

    // Sets the sender's last number (lastFor with the number written).
    void set(const std::string& senderId, int32_t seq) { lastFor(senderId, seq) = seq; }

    // REQUIRES: the sender is known.
    int32_t at(const std::string& senderId) const { return senders.at(senderId).order.last; }
    // Null when the sender is not known; does not make it the latest heard.
    const SenderOrder* find(const std::string& senderId) const {
        const auto found = senders.find(senderId);
        return found == senders.end() ? nullptr : &found->second.order;
    }
    size_t count(const std::string& senderId) const { return senders.count(senderId); }

    // True when a sender heard from after coveredUntil (every sender when
    // not covered) has not been heard from for quietMs at now (tick
    // counts); earliest becomes the smallest signalTimeAtLast among them.
    // Looks at the senders heard from within quietMs and at those.
    bool quietSenders(bool covered, uint32_t coveredUntil, uint32_t now, uint32_t quietMs,
                      int64_t& earliest) const;
    size_t size() const { return senders.size(); }
    size_t bytes() const { return charged; }
    size_t budget() const { return budgetBytes; }
    void clear();

    // The senders forgotten at the budget, by burst.
    BurstTally& forgotten() { return forgottenTally; }

private:
    struct Entry;
    using Senders = std::map<std::string, Entry>;
    struct Entry {
        SenderOrder order;
        std::list<Senders::iterator>::iterator recency;
    };

    static size_t chargeOf(const std::string& senderId) {
        return senderId.size() + budget::kSenderEntryOverheadBytes;
    }

    const size_t budgetBytes;
    size_t charged = 0;
    Senders senders;
    std::list<Senders::iterator> recency;  // heard from longest ago first
    BurstTally forgottenTally;
};

}  // namespace kiv

#endif
