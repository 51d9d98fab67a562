// The report of a classroom run: what each road carried, what the host got,
// and whether the delivery guarantee held.
#ifndef KIV_DEMO_CLASSROOM_CLASSROOM_REPORT_H
#define KIV_DEMO_CLASSROOM_CLASSROOM_REPORT_H

#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

#include "demo/classroom/host_record.h"
#include "standin/room/classroom_room.h"

namespace classroom {

struct RoadReport {
    int64_t carried = 0;     // signals of which at least one copy arrived
    int64_t lost = 0;        // signals of which no copy arrived
    int64_t duplicated = 0;  // signals of which more than one copy arrived
};

// When a delivered signal's copies reached the library and the host, ms
// after its send; kNoArrival for a road that brought no copy.
struct SignalTiming {
    static constexpr int64_t kNoArrival = -1;
    int64_t serviceMs = kNoArrival;  // the first service-road copy
    int64_t otherMs = kNoArrival;    // the first other-road copy
    int64_t hostMs = 0;
    // Which signal, and when it was sent (ms on the room's clock).
    std::string sender;
    int seq = 0;
    int64_t sentAtMs = 0;
    // True when a road brought it: the earlier copy is then the fastest any
    // library could hand it on.
    bool carried() const { return serviceMs != kNoArrival || otherMs != kNoArrival; }
    int64_t firstCopyMs() const;
};

struct ClassroomReport {
    int64_t signalsSent = 0;  // by the participants, every kind
    int64_t customSignals = 0;  // of those, the custom signals the host should receive
    RoadReport serviceRoad;
    RoadReport otherRoad;
    int64_t delivered = 0;            // distinct custom signals the host received
    int64_t duplicatesDelivered = 0;  // receptions beyond the first of a signal
    int64_t outOfOrder = 0;           // received after a higher number of its sender
    int64_t outOfOrderLate = 0;       // of those, their service-road copy came only after the
                                      // higher one had been handed on: passed on as they come
    int64_t gapFills = 0;             // received although only the other road carried them
    int64_t recoveredByQuery = 0;     // received through an area query
    int64_t lostCarriedByNeither = 0;
    int64_t lostPastRecovery = 0;     // only the other road carried them, too late or too far back
    int64_t lostWithMeans = 0;        // the library had them and did not deliver them
    std::vector<std::string> lostWithMeansKeys;  // the first few, for diagnosis
    // The same losses by where the signal was: a copy reached this library
    // (on either road, or in a history result); the service stored it, but
    // nothing brought it here; or neither.
    int64_t lostHeldByLibrary = 0;
    int64_t lostStoredByService = 0;
    int64_t lostNowhere = 0;
    // Of those stored by the service, the ones after the last number of
    // their sender that reached the library: no later signal showed a gap.
    int64_t lostStoredAfterLastHeard = 0;
    std::vector<std::string> lostHeldKeys;  // the first few of the first two, for diagnosis
    // What went wrong with the room itself: a broker that died, a
    // participant that failed; one line each.
    std::vector<std::string> incidents;
    int64_t areaQueries = 0;
    int64_t notificationsFired = 0;    // room notifications the service relayed
    int64_t notificationsRelayed = 0;  // of those, the events the host received
    int64_t receiptsRequested = 0;
    int64_t receiptsAcknowledged = 0;
    int64_t receiptsReportedLost = 0;
    int64_t receiptsLostAlthoughAnswered = 0;
    // The first few of those, each with its times (room clock, ms), for
    // diagnosis: the sends, the answer's send and arrivals on each road,
    // every result the host got for it, and the outages.
    std::vector<std::string> receiptsLostAlthoughAnsweredTimes;
    int64_t receiptsUnresolved = 0;
    int64_t slowestReceiptResultMs = 0;  // from the first send to the result
    std::vector<int64_t> latenciesMs;    // from the send to the host, one per signal delivered
    std::vector<SignalTiming> timings;   // the same signals, with their copies' arrivals
    std::vector<std::string> boundLines;  // the library's lines of a memory bound reached
    int64_t gapWaitMs = 0;  // the library's wait for the other road's copy of a gap
    // Participant processes that ended before their time: which, how, when.
    std::vector<std::string> failedParticipants;

    // No duplicate delivered, and nothing missing that this library held or
    // the service stored.
    bool guaranteeHeld() const {
        return duplicatesDelivered == 0 && lostWithMeans == 0 && missingButRecoverable() == 0;
    }
    // No duplicate delivered and nothing missing that this library held or
    // the service stored.
    bool lostNothingHeld() const {
        return duplicatesDelivered == 0 && lostHeldByLibrary == 0 && lostStoredByService == 0;
    }
    // The signals missing that the library could still hand on: a copy
    // reached it, or the service stored it (a sender's last signals
    // among them, which the library asks for once the sender falls quiet).
    int64_t missingButRecoverable() const { return lostHeldByLibrary + lostStoredByService; }
    // Every receipt request resolved, and none reported lost after an answer arrived.
    bool receiptsHeld() const {
        return receiptsUnresolved == 0 && receiptsLostAlthoughAnswered == 0;
    }
    // Nothing out of its sender's order but what its own copy made late.
    bool orderHeld() const { return outOfOrder == outOfOrderLate; }
};

// Adds one host's report to a room's: its counts, latencies and bound lines.
void addReport(ClassroomReport& total, const ClassroomReport& part);

// The share-th smallest latency (0.5 the median), 0 when there is none.
int64_t latencyPercentileMs(const ClassroomReport& report, double share);
int64_t percentileMs(std::vector<int64_t> latencies, double share);

// Of the signals a road carried: the share-th smallest latency to the host,
// and of the earlier of their two copies.
int64_t carriedPercentileMs(const ClassroomReport& report, double share);
int64_t firstCopyPercentileMs(const ClassroomReport& report, double share);

// The library's default wait for the other road's copy of a gap
// (kDefaultGapWaitMs in the library), for runs that do not set one.
constexpr int64_t kLibraryGapWaitMs = 30;

// gapWaitMs: the wait the library ran with, which the rule for what it had
// the means to deliver counts.
ClassroomReport buildReport(const standin::RoomLedger& ledger, const HostRecord& host,
                            int64_t gapWaitMs = kLibraryGapWaitMs);

std::string reportText(const ClassroomReport& report);
Json::Value reportJson(const ClassroomReport& report);

}  // namespace classroom

#endif
