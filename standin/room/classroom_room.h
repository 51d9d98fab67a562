// A simulated classroom on the stand-in service: remote participants that
// send custom signals to the local user and to the room, faults on both
// roads, outages of the service road, the room's history, and a ledger of
// everything that happened, against which a host checks what it received.
//
// The room drives the library only the way a real room does: service-road
// signals through the stand-in's receive routine (standin_deliverSignal),
// history through the stand-in's stored history (standin_addHistory), the
// other road through the host's sink, and it learns of the library's own
// sends and query answers through the stand-in's observer.
//
// Threads: the room runs a scheduler thread of its own; the other-road sink
// and the outage callback run on it. Every public member may be called from
// any thread.
#ifndef KIV_STANDIN_ROOM_CLASSROOM_ROOM_H
#define KIV_STANDIN_ROOM_CLASSROOM_ROOM_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace standin {

// Faults of one road, applied to each copy independently.
struct RoadFaults {
    double loss = 0.0;         // share of copies that never arrive
    double duplication = 0.0;  // share of copies that arrive twice
    double delayShare = 0.0;   // share of copies held back by delayMs (reordering)
    int delayMs = 0;
};

// One outage of the service road: from startMs after the room starts, for
// lengthMs. While it lasts the service road delivers nothing (the history
// still stores every signal) and the host is told the network is down.
struct Outage {
    int startMs = 0;
    int lengthMs = 0;
};

struct RoomConfig {
    std::string localUserId = "teacher-1";
    int participants = 20;               // ids "p1" .. "pN"
    double signalsPerSecond = 5.0;       // per participant
    double toLocalShare = 0.5;           // custom signals to the local user; the rest to the room
    double receiptShare = 0.2;           // of those to the local user: ask for a receipt
    double controlShare = 0.02;          // class control (5001-5004, 5011) and remote control
                                         // (5009, 5010), to the room
    double notificationShare = 0.02;     // sends that also fire a room notification (hands,
                                         // invitation answers) through the service
    int latencyMs = 5;                   // base delay of every copy on either road
    RoadFaults service;
    RoadFaults other;
    bool otherRoadCarries = true;        // false: the other road carries nothing at all
    std::vector<Outage> outages;
    bool answerReceipts = true;          // participants answer the local user's requests
    int answerDelayMs = 20;              // after the request reached them
    uint32_t seed = 1;
};

// What became of one signal a participant sent.
enum class SignalKind { custom, classControl, remoteControl, receipt };

struct SentSignal {
    std::string sender;   // "p3"
    int seq = 0;          // the sender's own numbers, from 1
    SignalKind kind = SignalKind::custom;
    bool toLocalUser = false;  // "ruIds" names the local user (else the room, [])
    bool asksReceipt = false;
    std::string receiptId;     // of a receipt request, or of the request a receipt answers
    int64_t t = 0;             // the service's time stamp
    int64_t sentAtMs = 0;      // room clock, ms since the room started
    bool duringOutage = false; // sent while the service road was down
    // Arrival times at the library (room clock, ms) of each copy that arrived.
    std::vector<int64_t> serviceArrivals;
    std::vector<int64_t> otherArrivals;
    bool storedByService = false;  // the service's history holds it
    int serviceCopiesLost = 0;  // copies the faults or an outage dropped
    int otherCopiesLost = 0;
    std::string text;  // the signal's JSON text as delivered
};

// One area query the library made, and what its reply held.
struct AreaQuery {
    int64_t atMs = 0;
    int64_t startTime = 0;
    std::vector<std::string> keys;  // "p3_17" of every signal in the reply pages
};

// A receipt-requesting signal the local user sent. The host sends them; the
// room sees them, and the library's resends, through the stand-in's
// observer, carries each over the service road to its participant (the
// service road's faults apply; during an outage nothing gets through), and
// the participant answers with a receipt signal over both roads.
struct LocalSend {
    std::string receiptId;
    std::string receiver;    // the participant it was addressed to
    int64_t firstSentAtMs = 0;
    int sends = 0;           // the first send and the library's resends that reached the service
    int answersSent = 0;     // receipts the participant sent back
    int64_t firstAnswerArrivalMs = -1;  // first answer copy at the library, on the service road
};

struct RoomLedger {
    std::vector<SentSignal> signals;  // in send order
    std::vector<AreaQuery> areaQueries;
    std::vector<LocalSend> localSends;
    std::vector<Outage> outages;      // as they happened
    int64_t notificationsFired = 0;   // room notifications the service relayed to the library
    int64_t endedAtMs = 0;
};

// Counters for a live progress line.
struct RoomProgress {
    int64_t sent = 0;              // signals the participants sent
    int64_t serviceDelivered = 0;  // service-road copies handed to the library
    int64_t otherDelivered = 0;    // other-road copies handed to the host
    int64_t localSends = 0;        // receipt-requesting sends of the local user
    int64_t answers = 0;           // receipts the participants sent
};

class ClassroomRoom {
public:
    // otherRoad: the host's second transport; the host passes each text to
    // recvOtherRoadMsg. networkLive: the host's network indicator; the host
    // passes it to setNetWorkLive.
    ClassroomRoom(RoomConfig config, std::function<void(const std::string&)> otherRoad,
                  std::function<void(bool)> networkLive);
    ~ClassroomRoom();  // ends the room (see end)

    ClassroomRoom(const ClassroomRoom&) = delete;
    ClassroomRoom& operator=(const ClassroomRoom&) = delete;

    // Starts the participants, the local user's sends and the outages.
    void start();

    // Stops all sending; copies already on their way still arrive, outages
    // in progress end at their time.
    void stopSending();

    // Waits until nothing is on its way on either road and no outage lasts;
    // false when timeoutMs passes first.
    bool waitDrained(int timeoutMs);

    // Stops the scheduler thread and detaches the stand-in observer.
    void end();

    RoomProgress progress() const;
    RoomLedger ledger() const;  // a copy, consistent at the moment of the call

    // The room's clock: ms since start.
    int64_t nowMs() const;

    // The key of a signal: sender + "_" + seq.
    static std::string keyOf(const std::string& sender, int seq);

private:
    struct State;
    std::unique_ptr<State> state;
};

}  // namespace standin

#endif
