// The signalling service of one participant on the broker: its room, its
// connection, the signals it stores and is pushed, the others' presence and
// notes, and the routines the library registered. One process-wide
// instance, created on first use and never destroyed (as the in-process
// service, so that no thread is joined from a destructor at exit).
//
// Threads:
// - the caller's thread runs the Signal_* and natsroom_* calls;
// - the delivery thread calls every completion, routine and the connection
//   routine, in the order they were queued;
// - the sending thread opens the connection and stores signals and notes,
//   so that a slow broker never blocks a caller;
// - the upkeep thread (from room entry to release) sends the heartbeats,
//   expires silent peers, restarts the live feed after a reconnect and
//   reopens a connection that was dropped or closed;
// - the client library's threads call the BrokerListener members.
//
// Locking: every member below mutex_ is guarded by it, except the atomics
// and the two task threads, which lock themselves. mutex_ is never held
// while a routine runs or the broker is asked anything.
//
// Files, by concern: room_service.cpp (room entry and release, the
// connection, the upkeep thread, the control interface), room_stream.cpp
// (signals stored and pushed, the edge faults), room_queries.cpp (history
// queries), room_notes.cpp (notes and teacher's notices) and
// room_presence.cpp (heartbeats, peers and live numbers).
#ifndef KIV_STANDIN_NATS_ROOM_SERVICE_H
#define KIV_STANDIN_NATS_ROOM_SERVICE_H

#include <json/value.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "signal_sdk.h"
#include "standin/delivery_thread.h"
#include "standin/history_pages.h"
#include "standin/nats/broker_access.h"
#include "standin/nats/broker_session.h"
#include "standin/nats/drop_report.h"
#include "standin/nats/nats_room_control.h"
#include "standin/nats/presence_table.h"
#include "standin/nats/room_names.h"
#include "standin/routine_table.h"

namespace natsroom {

// A note to the room: an interaction request, a presence notice or a
// teacher's notice. Not stored; who is not connected when it goes out
// never hears of it.
struct Note {
    std::string kind;
    std::vector<std::int64_t> numbers;
    std::string user;  // the invited user, or the one a teacher's notice is for
    std::string json;
};

struct PageQuery {
    bool area = false;           // false: the mid query (every stored signal)
    const char* scope = nullptr;
    std::int32_t pageNum = 0;
    std::int32_t pageSize = 0;
    std::int64_t startTime = 0;  // area query only
};

class RoomService final : public BrokerListener {
public:
    static RoomService& instance();

    RoomService(const RoomService&) = delete;
    RoomService& operator=(const RoomService&) = delete;

    // Signal_InitSignal: false for an empty user or room id or one that is
    // too long; otherwise the completion follows with 0 once the room's
    // stream is reachable, or 1 when the broker is not.
    bool init(const char* userId, const char* roomId, Signal_Completion done, void* userData);
    // Signal_JoinSignalGroup: false before init; the live feed and the
    // heartbeats start, and the completion follows with 0 once the live
    // feed runs (1 when the room is released first).
    bool join(Signal_Completion done, void* userData);
    bool release();

    std::int64_t signalSeq() const { return seq_; }
    std::int64_t timeOffset() const { return timeOffset_; }

    // Every call takes the next number, also one that is refused or fails:
    // the library has already handed its other-road copy the number it
    // predicted, and a second signal under that number would be dropped as
    // a repeat of the first at every receiver. Refused only before room
    // entry or for a base or body that is no JSON object or array.
    bool send(const char* body, const char* base, Signal_Completion done, void* userData);
    bool query(const PageQuery& query, char* buffer, int* length);
    // Publishes the note; `completion` (may be empty) gets 0 once the
    // broker has it, 1 when it could not be sent. False when the room is
    // not entered or the broker is out of reach.
    bool publishNote(const Note& note, std::function<void(int code)> completion);

    template <typename Routine>
    void registerRoutine(const char* registration, Routine routine) {
        std::lock_guard<std::mutex> lock(mutex_);
        routines_.set(registration, routine);
    }

    // The control interface (nats_room_control.h).
    void setIdentity(const char* name, const char* role, const char* extra);
    void setConnectionRoutine(NatsRoomConnectionRoutine routine, void* context);
    void setObserver(NatsRoomObserver observer, void* context);
    std::string peersText() const;
    bool sendNotice(const char* kind, const char* userId);
    bool dropConnection(int lengthMs);
    void setFaults(double loss, double duplication, double delayShare, int delayMs, unsigned seed);

private:
    RoomService() = default;
    static std::int64_t nowMs();

    void onSignal(const void* feed, const char* subject, const char* data, std::size_t length,
                  std::int64_t storedMs) override;
    void onNote(const char* subject, const char* data, std::size_t length) override;
    void onPresence(const char* subject, const char* data, std::size_t length) override;
    void onConnection(const void* session, bool up) override;
    void onStored(std::int64_t seq, bool stored) override;

    void openSession(std::uint64_t generation, Signal_Completion done, void* userData);
    void store(const std::shared_ptr<BrokerSession>& session, std::int64_t seq,
               const std::string& text, Signal_Completion done, void* userData);
    void finishStore(std::int64_t seq, int code, Signal_Completion done, void* userData);
    std::shared_ptr<BrokerSession> currentSession();
    // Fails the stores whose connection was given up, and those the broker
    // has not answered for a long time, so that every send completes.
    void expireStores();
    void measureOffset(std::int64_t seq, std::int64_t storedMs);
    struct EdgeDraw {
        int copies = 1;
        bool delayed = false;
    };
    EdgeDraw drawEdgeFaults();  // REQUIRES: mutex_ held.
    // Queues the signal for the receive routine on the delivery thread.
    void handOn(const std::string& text);
    // Hands on the held-back signals that are due (upkeep thread).
    void handOnHeldBack();
    void deliverNote(const Json::Value& note);
    std::vector<standin::HistoryEntry> listedSignals(const std::vector<StoredMessage>& stored);
    void tellOnlineOffline(const std::string& user, const std::string& name, int type);
    void announceRoster();

    // The upkeep thread and its steps.
    void startUpkeep(std::uint64_t generation);
    void stopUpkeep();
    void upkeep();
    void reopenIfDue();
    void restartLiveFeedIfNeeded();
    void sendHeartbeat(bool online);
    void expirePeers();

    void observe(const char* event, const std::string& text, const std::string& request) const;
    void tellConnectionLocked(bool live);  // REQUIRES: mutex_ held.

    template <typename Routine, typename Call>
    void deliver(const char* registration, Call call) {
        delivery_.post([this, registration, call] {
            Routine routine = nullptr;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                routine = routines_.get<Routine>(registration);
            }
            if (routine) call(routine);
        });
    }

    mutable std::mutex mutex_;
    std::string userId_;                          // guarded by mutex_
    std::optional<RoomNames> names_;              // guarded by mutex_; set by init
    std::string roomId_;                          // guarded by mutex_
    BrokerAccess access_;                         // guarded by mutex_; set by init
    std::string accessError_;                     // guarded by mutex_; what init found amiss
    std::shared_ptr<BrokerSession> session_;      // guarded by mutex_
    const void* liveFeed_ = nullptr;              // guarded by mutex_; the feed that counts
    bool joined_ = false;                         // guarded by mutex_
    std::uint64_t generation_ = 0;                // guarded by mutex_; counts inits and releases
    bool feedNeeded_ = false;                     // guarded by mutex_; (re)start the live feed
    bool toldLive_ = false;                       // guarded by mutex_; last told to the host
    std::vector<std::function<void(int)>> joinsWaiting_;  // guarded by mutex_; for the live feed
    std::int64_t reopenAtMs_ = 0;                 // guarded by mutex_; 0: nothing to reopen
    std::unique_ptr<PresenceTable> presence_;     // guarded by mutex_
    bool rosterChanged_ = false;                  // guarded by mutex_; live numbers to tell
    Heartbeat identity_;                          // guarded by mutex_
    std::map<std::int64_t, std::int64_t> sentAtMs_;  // guarded by mutex_; seq -> local send time
    struct PendingStore {
        Signal_Completion done = nullptr;
        void* userData = nullptr;
        std::int64_t sinceMs = 0;
        const BrokerSession* session = nullptr;  // only compared, never used
    };
    std::map<std::int64_t, PendingStore> pendingStores_;  // guarded by mutex_; by seq
    standin::RoutineTable routines_;              // guarded by mutex_
    NatsRoomConnectionRoutine connectionRoutine_ = nullptr;  // guarded by mutex_
    void* connectionContext_ = nullptr;           // guarded by mutex_
    NatsRoomObserver observer_ = nullptr;         // guarded by mutex_
    void* observerContext_ = nullptr;             // guarded by mutex_
    double loss_ = 0.0;                           // guarded by mutex_
    double duplication_ = 0.0;                    // guarded by mutex_
    double delayShare_ = 0.0;                     // guarded by mutex_
    int delayMs_ = 0;                             // guarded by mutex_
    // Pushed signals the edge faults hold back, by when they are due.
    std::multimap<std::chrono::steady_clock::time_point, std::string> heldBack_;  // guarded by mutex_
    std::mt19937 faults_;                         // guarded by mutex_
    bool upkeepStopping_ = false;                 // guarded by mutex_
    std::condition_variable upkeepWake_;          // waits on mutex_

    std::atomic<std::int64_t> seq_{0};
    std::atomic<std::int64_t> timeOffset_{0};

    // Held for the whole of init and release, which start and join the
    // upkeep thread; never taken by that thread, nor together with mutex_
    // the other way round.
    std::mutex lifecycleMutex_;
    std::thread upkeep_;  // guarded by lifecycleMutex_

    DropReport drops_;                  // locks itself
    standin::DeliveryThread delivery_;  // locks itself
    standin::DeliveryThread sender_;    // locks itself
};

}  // namespace natsroom

#endif  // KIV_STANDIN_NATS_ROOM_SERVICE_H
