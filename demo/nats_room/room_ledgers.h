// The ledgers of a room's participants, read back and turned into what the
// classroom report judges: for each participant as the receiving host, the
// signals the others sent it (with the arrival of every copy on either
// road), its own receipt requests, its area queries and outages, and what
// its host received. The report of the room is the sum over its hosts.
#ifndef KIV_DEMO_NATS_ROOM_ROOM_LEDGERS_H
#define KIV_DEMO_NATS_ROOM_ROOM_LEDGERS_H

#include <json/value.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "demo/classroom/classroom_report.h"

namespace natsdemo {

struct ParticipantLedger {
    std::string user;
    std::vector<Json::Value> lines;  // in the order written
};

// False with error set when the file cannot be read or names no user; a
// last line cut short (a participant that was killed) is skipped.
bool readLedger(const std::string& path, ParticipantLedger& ledger, std::string& error);

// A stretch when the broker itself was away (restarted): an outage for
// every participant. Wall-clock ms.
struct BrokerOutage {
    std::int64_t startMs = 0;
    std::int64_t lengthMs = 0;
};

classroom::ClassroomReport roomReport(const std::vector<ParticipantLedger>& ledgers,
                                      const std::vector<BrokerOutage>& brokerOutages);

// Counters for the live line: signals sent and delivered so far.
struct RoomProgress {
    std::int64_t sent = 0;
    std::int64_t delivered = 0;
    std::int64_t receipts = 0;
};

// A ledger that its participant is still writing, read a whole line at a
// time from where the last read ended: the live line costs what is new, not
// the whole ledger every tick. A line not yet ended waits for the next read.
class LedgerTail {
public:
    explicit LedgerTail(std::string path) : path_(std::move(path)) {}
    // Adds the events of the lines written since the last call.
    void readNew(RoomProgress& progress);

private:
    std::string path_;
    std::int64_t offset_ = 0;  // bytes read so far
    std::string partial_;      // the start of a line not yet ended
};

}  // namespace natsdemo

#endif
