// A service road that goes silent while the other road goes on: the host is
// told of no outage (this client's broker cut from the others, say), yet the
// service road brings none of a sender's signals while the other road keeps
// bringing them first. The service road is then taken as down for the
// recovery, as in an outage the host reports: when it brings such a sender's
// signals again, the history is asked for what neither road brought.
#ifndef KIV_ORDERING_SERVICE_ROAD_SILENCE_H
#define KIV_ORDERING_SERVICE_ROAD_SILENCE_H

#include <cstdint>

#include "ordering/gap_queries.h"
#include "ordering/seq_map.h"

namespace kiv {

// Ordering worker only.
class ServiceRoadSilence {
public:
    // A sender's service road is silent once the other road brought at
    // least kSilentCopies of the sender's signals first, the first of them
    // at least kSilentMs ago, and the service road none of the sender's
    // meanwhile. At 10% loss on the service road, 3 s of a sender's signals
    // at 5 a second are all lost about once in 10^15.
    static constexpr uint32_t kSilentMs = 3000;
    static constexpr uint16_t kSilentCopies = 3;
    // At most one recovery query this often, as for the gap queries.
    static constexpr uint32_t kQueryIntervalMs = GapQueries::kIntervalMs;
    // The query starts this long before the service road's time when it
    // last brought one of a silent sender's signals, for the spread of the
    // senders' time stamps.
    static constexpr int64_t kMarginMs = GapQueries::kMarginMs;

    // The service road brought one of the sender's signals; serviceRoadTime
    // is the largest time it brought so far. True when that ends the
    // sender's silence: the recovery is then due.
    bool serviceRoadBrought(SeqMap::SenderOrder& order, int64_t serviceRoadTime);

    // One of the sender's other-road copies went on before its twin, at now
    // (tick count). True when that makes the sender silent; when it is the
    // first such sender, the silence opens.
    bool copyWentFirst(SeqMap::SenderOrder& order, uint32_t now, int64_t serviceRoadTime);

    // True from the first sender found silent until the recovery.
    bool open() const { return isOpen; }
    // True when a silent sender's service road came back and no recovery
    // query ran in the last kQueryIntervalMs.
    bool recoveryDue(uint32_t now) const;
    // Where the recovery query starts: a signal time.
    int64_t startTime() const;

    // The history was asked at now (by the recovery, or by an outage's
    // query): the silence is over. Senders still silent are found so again
    // with their next copy that goes first.
    void recovered(uint32_t now);

    // Forgets the silence, without a query.
    void clear();

private:
    uint32_t silence = 1;  // counts the silences; never 0
    bool isOpen = false;
    bool due = false;
    int64_t start = 0;  // valid while open
    bool queried = false;
    uint32_t lastQueryAt = 0;  // tick count, valid once queried
};

}  // namespace kiv

#endif
