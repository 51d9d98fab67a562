// The room itself: its clock, its participants, the agenda of everything
// on its way, and the ledger. ClassroomRoom owns the scheduler thread that
// runs it; the stand-in's observer reaches it through observer_link.
//
// Locking: every member below mutex_ is guarded by it. mutex_ is never held
// while the room hands something out (to the stand-in, to the host's other
// road or network indicator), because those may call back into the room
// (a host reading progress from its sink) or take locks of their own. The
// scheduler thread hands things out in the order it decided them.
#ifndef KIV_STANDIN_ROOM_ROOM_CORE_H
#define KIV_STANDIN_ROOM_ROOM_CORE_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "standin/room/classroom_room.h"
#include "standin/room/event_queue.h"
#include "standin/room/participant.h"
#include "standin/room/road_faults.h"

namespace standin {
namespace room {

// What the stand-in's observer reported, waiting for the scheduler thread.
struct Observation {
    enum class Kind { send, areaReply };
    Kind kind = Kind::send;
    std::string text;
    std::string request;
    Micros at = 0;  // when the library made the call
};

class RoomCore {
public:
    RoomCore(RoomConfig config, std::function<void(const std::string&)> otherRoad,
             std::function<void(bool)> networkLive);

    RoomCore(const RoomCore&) = delete;
    RoomCore& operator=(const RoomCore&) = delete;

    // Starts the room clock and plans the first sends and the outages.
    // Once, before the scheduler thread runs.
    void begin();
    // The scheduler thread's body; returns once finish() was called.
    void run();
    // Any thread: the scheduler stops after what it is handing out now.
    void finish();

    void stopSending();
    bool waitDrained(int timeoutMs);

    // Any thread (the library's): queues it for the scheduler thread.
    void observe(Observation::Kind kind, const char* text, const char* request);

    RoomProgress progress() const;
    RoomLedger ledger() const;
    std::int64_t nowMs() const { return nowUs() / 1000; }

private:
    // Something the scheduler thread hands out once mutex_ is released.
    struct Handoff {
        enum class To { history, service, other, networkLive, notification };
        To to = To::history;
        std::string text;       // notification: the participant's id
        int notification = 0;   // notification: its kind
        std::int64_t time = 0;  // history: the signal's time stamp
        bool live = false;      // networkLive
    };
    using Handoffs = std::vector<Handoff>;

    // What a signal a participant sends is, apart from its numbers.
    struct Outgoing {
        SignalPlan plan;
        std::string receiptId;
        Micros at = 0;
    };

    Micros nowUs() const;

    // The scheduler loop's steps. REQUIRES: mutex_ held.
    bool drained() const;
    void takeObservations();
    void handle(const Event& event, Handoffs& handoffs);
    void perform(const Handoffs& handoffs) const;  // REQUIRES: mutex_ not held.
    static void fireNotification(int kind, const std::string& participant);

    // Event handlers (room_events.cpp). REQUIRES: mutex_ held.
    void participantSends(const Event& event, Handoffs& handoffs);
    void outageBegins(const Event& event, Handoffs& handoffs);
    void outageEnds(const Event& event, Handoffs& handoffs);
    void serviceCopy(const Event& event, Handoffs& handoffs);
    void otherCopy(const Event& event, Handoffs& handoffs);
    void requestReaches(const Event& event);
    void answerDue(const Event& event, Handoffs& handoffs);
    void send(Participant& participant, const Outgoing& outgoing, std::mt19937& faults,
              Handoffs& handoffs);
    void schedule(EventType type, Micros due, std::size_t index, std::size_t participant);

    // Observation handlers (room_observations.cpp). REQUIRES: mutex_ held.
    void localSend(const Observation& observation);
    void areaReply(const Observation& observation);

    // Set by the constructor, read-only afterwards: any thread.
    const RoomConfig config_;
    const std::function<void(const std::string&)> otherRoad_;
    const std::function<void(bool)> networkLive_;

    // The clock's origin, set once by begin(): any thread.
    std::atomic<bool> started_{false};
    std::atomic<std::int64_t> startTicks_{0};  // steady clock ticks

    mutable std::mutex mutex_;
    std::condition_variable wake_;     // wakes the scheduler; waits on mutex_
    std::condition_variable changed_;  // wakes waitDrained; waits on mutex_

    EventQueue agenda_;                           // guarded by mutex_
    std::deque<Observation> observations_;        // guarded by mutex_
    std::vector<Participant> participants_;       // guarded by mutex_
    std::unordered_map<std::string, std::size_t> participantIndex_;  // guarded by mutex_
    std::unordered_map<std::string, std::size_t> localSendIndex_;    // guarded by mutex_
    std::mt19937 requestFaults_;                  // guarded by mutex_; local sends' faults
    std::vector<std::size_t> outageRecords_;      // guarded by mutex_; config → ledger outage
    int outagesInProgress_ = 0;                   // guarded by mutex_
    int lastAreaPage_ = 0;                        // guarded by mutex_; 0: no query yet
    std::int64_t onTheirWay_ = 0;                 // guarded by mutex_; copies and answers due
    Micros lastSendAt_ = 0;                       // guarded by mutex_; keeps "t" from running back
    bool handingOut_ = false;                     // guarded by mutex_
    bool sendingStopped_ = false;                 // guarded by mutex_
    bool finishing_ = false;                      // guarded by mutex_
    RoomLedger ledger_;                           // guarded by mutex_
    RoomProgress progress_;                       // guarded by mutex_
};

}  // namespace room
}  // namespace standin

#endif  // KIV_STANDIN_ROOM_ROOM_CORE_H
