// The bookkeeping behind ordering and de-duplication of received signals.
#ifndef KIV_ORDERING_ORDERING_STATE_H
#define KIV_ORDERING_ORDERING_STATE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/budget_charge.h"
#include "core/memory_budget.h"
#include "core/signal_msg.h"
#include "ordering/copies_ahead.h"
#include "ordering/gap_wait.h"
#include "ordering/key_window.h"
#include "ordering/other_road_cache.h"
#include "ordering/seq_map.h"
#include "platform/platform.h"

namespace kiv {

struct OrderingState {
    explicit OrderingState(size_t keyWindowBudgetBytes = budget::kKeyWindowBudgetBytes,
                           size_t seqMapBudgetBytes = budget::kSeqMapBudgetBytes)
        : recvKeyMap(keyWindowBudgetBytes), lastSeqMap(seqMapBudgetBytes) {}

    // Signal key to the time (ms, keyWindowNowMs) it was handed on;
    // ordering worker only.
    KeyWindow recvKeyMap;

    // The duplicate window's clock: the library's tick count, widened to 64
    // bits. The window measures a duration, so setting the wall clock or
    // the end of daylight saving time moves nothing in it. A count that
    // reads lower than before (only the test seam makes it) leaves the
    // clock where it was. Ordering worker only.
    int64_t keyWindowNowMs() {
        const uint32_t tick = platform::tickCountMs();
        const auto step = static_cast<int32_t>(tick - lastKeyWindowTickMs);
        if (step > 0) keyWindowClockMs += step;
        lastKeyWindowTickMs = tick;
        return keyWindowClockMs;
    }

    // Enters a key that is not in the window yet. Past the window's budget
    // the oldest keys are forgotten early: a repeat of a signal older than
    // what the budget holds may then be handed on again, which is the lesser
    // harm than refusing a new key, which would drop a live signal.
    // Ordering worker only.
    void rememberKey(const std::string& key, int64_t time) { recvKeyMap.enter(key, time); }

    // rememberKey in one look-up; false, and nothing changed, when the key
    // is in the window already. Ordering worker only.
    bool enterKey(const std::string& key, int64_t time) { return recvKeyMap.enter(key, time); }

    // What the window's keys are charged. Ordering worker only.
    size_t keyWindowBytes() const { return recvKeyMap.bytes(); }
    size_t keyWindowBudget() const { return recvKeyMap.budget(); }

    // The keys forgotten early at the budget, by burst.
    BurstTally& keysForgottenEarly() { return recvKeyMap.forgottenEarly(); }

    // Forgets every key whose time t gives now - t > windowMs (a time after
    // now, as after the clock was set back, is kept), in time proportional
    // to what it forgets. Ordering worker only.
    void expireKeys(int64_t now, int64_t windowMs) { recvKeyMap.expire(now, windowMs); }

    // Moves the time of every key on by byMs (nothing when byMs is not
    // positive), as if each had been handed on that much later: the time a
    // long outage held the worker does not count against the window.
    // Ordering worker only.
    void delayKeys(int64_t byMs) { recvKeyMap.delay(byMs); }

    // Empties the window. Ordering worker only.
    void forgetKeys() { recvKeyMap.clear(); }

    // The keys the window's indexes name; always recvKeyMap.size().
    size_t indexedKeys() const { return recvKeyMap.indexedKeys(); }

    // The other road is always in use; nothing changes this.
    const bool otherRoadEnabled = true;

    // The other road's copies for filling gaps; any thread.
    OtherRoadCache otherRoadCache;

    // The keys handed on from those copies, past the window; ordering
    // worker only.
    CopiesAhead copiesAhead;

    // Per sender id, the last sequence number handed on; ordering worker only.
    SeqMap lastSeqMap;

    // How long (ms, library clock) the ordering worker holds a sender's
    // signals back for the other road's copy of a gap before it gives the
    // gap up; 0 gives it up at once. The default, or the measurement
    // setting of the environment (see gap_wait.h); tests set it directly.
    // Any thread; the worker reads it each time it looks at a gap.
    std::atomic<uint32_t> gapWaitMs{initialGapWaitMs()};

private:
    uint32_t lastKeyWindowTickMs = platform::tickCountMs();  // ordering worker only
    int64_t keyWindowClockMs = 0;                            // ordering worker only
};

}  // namespace kiv

#endif
