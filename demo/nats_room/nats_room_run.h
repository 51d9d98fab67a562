// A room of participant processes on the broker: a broker of our own
// unless one is given, N kiv-participant processes (the first one the
// teacher), outages by closing a participant's connection, a restart of
// the broker with its store kept, then the report from their ledgers.
// Every process it starts is ended when the run ends, also on Ctrl-C, and
// dies with it when it is killed; a participant that fails is named in the
// report, which is of the ledgers that exist.
#ifndef KIV_DEMO_NATS_ROOM_NATS_ROOM_RUN_H
#define KIV_DEMO_NATS_ROOM_NATS_ROOM_RUN_H

#include <functional>
#include <string>
#include <vector>

#include "demo/classroom/classroom_report.h"
#include "standin/room/classroom_room.h"

namespace natsdemo {

struct NatsRunOptions {
    std::string url;               // empty: start a broker of our own
    int participants = 8;
    int durationMs = 20000;
    double rate = 5.0;             // per participant
    double receiptShare = 0.2;
    double loss = 0.0;             // at each participant's edge, both roads
    double duplication = 0.0;
    double delayShare = 0.0;       // held back by delayMs there
    int delayMs = 0;
    // Outage k closes the connection of participant k % (N - 1) + 2 (never
    // the teacher's, when there are others).
    std::vector<standin::Outage> outages;
    int restartServerAtMs = -1;    // -1: no restart
    int killServerAtMs = -1;       // -1: the broker lives; else it dies then for good
    unsigned seed = 1;
    std::string ledgerDir;         // empty: a temporary folder, removed afterwards
};

using ProgressSink = std::function<void(const std::string& line)>;

// binDir holds kiv-participant, libkiv_signal.so and nats/libsignal_sdk.so.
bool runNatsRoom(const NatsRunOptions& options, const std::string& binDir,
                 const ProgressSink& progress, classroom::ClassroomReport& report,
                 std::string& error);

// The report of a room whose participants ran elsewhere (on test hosts, say)
// from every ledger (*.jsonl) in dir. A broker of a cluster that went away
// is no outage of the room: each participant's ledger says when its own
// connection was down.
bool reportFromLedgers(const std::string& dir, classroom::ClassroomReport& report,
                       std::string& error);

}  // namespace natsdemo

#endif
