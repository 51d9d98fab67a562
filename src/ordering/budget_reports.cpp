/*
 * Turns the tallies of five bounded stores into error log lines, one for each burst of losses that
 * has come to rest. The stores only count what they let go; this is called regularly to collect
 * the totals, so a flood of losses does not become a flood of lines.
 */
#include "ordering/budget_reports.h"

#include "base/kiv_log.h"
#include "core/recv_queue.h"
#include "ordering/ordering_state.h"
#include "platform/platform.h"

namespace kiv {

void reportBudgetBursts(RecvQueue& recvQueue, OrderingState& ordering) {
    // One reading serves all five tallies. It has to come from the clock that stamps the losses,
    // as CopiesAhead::note does with tickCountMs. A burst whose last loss was at tick 10000 is
    // reported about tick 12000.
    const uint32_t now = platform::tickCountMs();
    // Shared by the five checks; it is read only after a takeEnded that returned true.
    BurstTally::Totals went;
    if (recvQueue.dropped().takeEnded(now, kBudgetBurstQuietMs, went))
        KIV_LOG(kLogError, "recvQueue over its budget of " << recvQueue.budget()
                               << " bytes: dropped the " << went.items
                               << " oldest held signals (" << went.bytes << " bytes).");
    if (ordering.otherRoadCache.evicted().takeEnded(now, kBudgetBurstQuietMs, went))
        KIV_LOG(kLogError, "otherRoadCache over its budget of "
                               << ordering.otherRoadCache.budget() << " bytes or "
                               << ordering.otherRoadCache.senderLimit() << " senders: evicted "
                               << went.items << " copies (" << went.bytes
                               << " bytes) of the senders heard from longest ago.");
    if (ordering.keysForgottenEarly().takeEnded(now, kBudgetBurstQuietMs, went))
        KIV_LOG(kLogError, "recvKeyMap over its budget of " << ordering.keyWindowBudget()
                               << " bytes: forgot the " << went.items
                               << " oldest keys before their 30 s.");
    // This store tallies its losses with 0 bytes, so the line gives only their number.
    if (ordering.copiesAhead.forgottenEarly().takeEnded(now, kBudgetBurstQuietMs, went))
        KIV_LOG(kLogError, "copiesAhead over its budget of " << ordering.copiesAhead.budget()
                               << " bytes: forgot the " << went.items
                               << " oldest keys of copies handed on before their 120 s.");
    if (ordering.lastSeqMap.forgotten().takeEnded(now, kBudgetBurstQuietMs, went))
        KIV_LOG(kLogError, "lastSeqMap over its budget of " << ordering.lastSeqMap.budget()
                               << " bytes: forgot the " << went.items
                               << " senders heard from longest ago.");
}

}  // namespace kiv
