/*
 * The senders' marks are compared with one running silence number. copyWentFirst writes the
 * current number into a sender, serviceRoadBrought matches it to make the recovery due, and clear
 * moves on to the next number, so older marks go stale without a visit to the senders.
 */
#include "ordering/service_road_silence.h"

#include <algorithm>

namespace kiv {

bool ServiceRoadSilence::serviceRoadBrought(SeqMap::SenderOrder& order, int64_t serviceRoadTime) {
    order.serviceTimeAtHeard = serviceRoadTime;
    order.copiesAhead = 0;
    if (order.silentIn == 0) return false;
    // A mark left from an earlier silence is erased, but makes nothing due.
    const bool ended = isOpen && order.silentIn == silence;
    order.silentIn = 0;
    if (ended) due = true;
    return ended;
}

bool ServiceRoadSilence::copyWentFirst(SeqMap::SenderOrder& order, uint32_t now,
                                       int64_t serviceRoadTime) {
    if (order.copiesAhead == 0) {
        order.firstCopyAheadAt = now;
        // A sender the service road never brought: from about when the other
        // road began to bring it.
        if (order.serviceTimeAtHeard == 0) order.serviceTimeAtHeard = serviceRoadTime;
    }
    if (order.copiesAhead < UINT16_MAX) ++order.copiesAhead;
    if (order.silentIn == silence) return false;  // silent already
    // First copies at ticks 1000, 2000 and 3500 are not enough (2500 ms); one more at 4000 is.
    if (order.copiesAhead < kSilentCopies || now - order.firstCopyAheadAt < kSilentMs) return false;
    order.silentIn = silence;
    start = isOpen ? std::min(start, order.serviceTimeAtHeard) : order.serviceTimeAtHeard;
    isOpen = true;
    return true;
}

bool ServiceRoadSilence::recoveryDue(uint32_t now) const {
    return due && (!queried || now - lastQueryAt >= kQueryIntervalMs);
}

int64_t ServiceRoadSilence::startTime() const { return std::max<int64_t>(0, start - kMarginMs); }

void ServiceRoadSilence::recovered(uint32_t now) {
    queried = true;
    lastQueryAt = now;
    clear();
}

void ServiceRoadSilence::clear() {
    isOpen = false;
    due = false;
    ++silence;
    // 0 in silentIn means not silent.
    if (silence == 0) silence = 1;
}

}  // namespace kiv
