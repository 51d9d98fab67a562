/*
 * Runs the life of a room connection: entry, joining, loss, reopening and release. init queues
 * openSession on the sending thread, which stores the session and starts the upkeep thread; join
 * then only sets flags that the upkeep loop acts on, starting the live feed and answering the
 * waiting completions. Lost or dropped connections are mended by the same loop. generation_ tells
 * late work that its room is gone, and lifecycleMutex_ keeps starting and stopping the upkeep
 * thread apart. Where both mutexes are needed, lifecycleMutex_ is taken first.
 */
#include "standin/nats/room_service.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

namespace natsroom {
namespace {

// The longest the upkeep loop sleeps; a notification or a held-back signal that falls due ends the
// wait sooner.
constexpr std::int64_t kUpkeepTickMs = 200;
constexpr std::int64_t kHeartbeatMs = 1000;
// Silent for this long: gone. Long enough for a broker restart of a second
// or two not to make everyone leave and join again.
constexpr std::int64_t kPresenceExpiryMs = 5000;
// The pause before another attempt, both after a failed reopening and after the client gave up.
constexpr std::int64_t kReopenRetryMs = 1000;
// Ten minutes, 600000 ms: the longest outage dropConnection accepts.
constexpr int kMaxDropMs = 10 * 60 * 1000;

}  // namespace

RoomService& RoomService::instance() {
    static RoomService* const service = new RoomService();
    return *service;
}

// Wall-clock milliseconds, which every expiry and heartbeat counts in.
std::int64_t RoomService::nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// ---- room entry and release ------------------------------------------------

bool RoomService::init(const char* userId, const char* roomId, Signal_Completion done,
                       void* userData) {
    const std::string user = userId ? userId : "";
    const std::string room = roomId ? roomId : "";
    if (user.empty() || room.empty() || room.size() > kMaxRoomIdLength ||
        user.size() > kMaxUserIdLength)
        return false;
    // Ends any earlier room first. It must come before the lock below, because release takes
    // lifecycleMutex_ itself and the mutex is not recursive.
    release();
    std::lock_guard<std::mutex> lifecycle(lifecycleMutex_);
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // On a fresh service, release has made this 1 and init makes it 2. Another release makes
        // it 3, and a session still being opened for 2 is then discarded.
        generation = ++generation_;
        userId_ = user;
        roomId_ = room;
        names_ = roomNames(room);
        accessError_.clear();
        // Unusable settings do not make init return false: the error is kept, and openSession
        // reports it through the completion with code 1.
        if (!accessFromEnvironment(access_, accessError_)) access_.servers.clear();
        presence_ = std::make_unique<PresenceTable>(user, kPresenceExpiryMs);
        identity_.user = user;
    }
    sender_.post([this, generation, done, userData] { openSession(generation, done, userData); });
    return true;
}

void RoomService::openSession(std::uint64_t generation, Signal_Completion done, void* userData) {
    BrokerAccess access;
    std::optional<RoomNames> names;
    std::string user;
    std::string error;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        access = access_;
        names = names_;
        user = userId_;
        error = accessError_;
    }
    // Opened without mutex_, since connecting may take long. With an error from init no attempt is
    // made.
    std::shared_ptr<BrokerSession> opened =
        names && error.empty() ? BrokerSession::open(access, *names, user, *this, error) : nullptr;
    int code = opened ? 0 : 1;
    // The library learns only the code; the reason goes to the process's
    // standard error, where the host developer can see it.
    if (!opened) std::fprintf(stderr, "signal_sdk: cannot open the room: %s\n", error.c_str());
    if (opened) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Released (or entered again) while the connection was being opened.
        if (generation != generation_) {
            // The session is not moved into session_, so the local pointer lets go of it when this
            // function returns.
            code = 1;
        } else {
            session_ = std::move(opened);
        }
    }
    if (code == 0) startUpkeep(generation);
    if (done) delivery_.post([done, userData, code] { done(code, "", "", userData); });
}

// Refused until openSession has stored a session. The completion waits in joinsWaiting_ until the
// feed runs or the room is released; a repeated join asks for the feed again, which is what gets
// its completion answered.
bool RoomService::join(Signal_Completion done, void* userData) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!session_) return false;
        joined_ = true;
        feedNeeded_ = true;
        if (done) joinsWaiting_.push_back([done, userData](int code) { done(code, "", "", userData); });
    }
    upkeepWake_.notify_all();
    return true;
}

bool RoomService::release() {
    std::lock_guard<std::mutex> lifecycle(lifecycleMutex_);
    bool wasJoined = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wasJoined = joined_;
    }
    // The goodbye goes out first, because sendHeartbeat needs joined_ and session_, both cleared
    // below.
    if (wasJoined) sendHeartbeat(false);
    // Called without mutex_: the upkeep thread needs that mutex to finish its pass and see the
    // stop flag.
    stopUpkeep();
    std::shared_ptr<BrokerSession> closing;
    std::vector<std::function<void(int)>> joins;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        joins.swap(joinsWaiting_);
        ++generation_;
        // Moved to a local declared outside the locked block, so that this reference is let go
        // only after mutex_ is free.
        closing = std::move(session_);
        session_.reset();
        liveFeed_ = nullptr;
        joined_ = false;
        feedNeeded_ = false;
        // Set directly, not through tellConnectionLocked: a release is not told to the connection
        // routine.
        toldLive_ = false;
        reopenAtMs_ = 0;
        heldBack_.clear();
        if (presence_) presence_->clear();
        rosterChanged_ = false;
    }
    for (auto& join : joins) delivery_.post([join] { join(1); });
    return true;
}

// ---- connection ------------------------------------------------------------------

void RoomService::onConnection(const void* session, bool up) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // News of a session that has since been replaced or dropped is ignored.
        if (!session_ || session_->id() != session) return;
        if (up) {
            // Being connected is not yet told as live; that waits until restartLiveFeedIfNeeded
            // has the feed running. A loss is told at once.
            feedNeeded_ = joined_;
        } else {
            liveFeed_ = nullptr;
            tellConnectionLocked(false);
        }
    }
    if (up) upkeepWake_.notify_all();
}

bool RoomService::dropConnection(int lengthMs) {
    if (lengthMs < 0 || lengthMs > kMaxDropMs) return false;
    std::shared_ptr<BrokerSession> closing;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!session_) return false;
        closing = std::move(session_);
        session_.reset();
        liveFeed_ = nullptr;
        // The upkeep loop does the reopening: with a length of 3000, at its first pass at least
        // three seconds from now.
        reopenAtMs_ = nowMs() + lengthMs;
        tellConnectionLocked(false);
    }
    closing.reset();  // closes the connection once no call uses it any more
    return true;
}

// Decided and queued under mutex_, so that two changes told from different
// threads reach the host in the order they happened.
void RoomService::tellConnectionLocked(bool live) {
    // Only changes are told. The state is recorded even when no routine is registered, and a
    // queued call keeps the routine and context of this moment.
    if (toldLive_ == live) return;
    toldLive_ = live;
    const NatsRoomConnectionRoutine routine = connectionRoutine_;
    void* const context = connectionContext_;
    if (routine) delivery_.post([routine, context, live] { routine(live ? 1 : 0, context); });
}

// ---- upkeep --------------------------------------------------------------------

void RoomService::startUpkeep(std::uint64_t generation) {
    // Runs on the sending thread (openSession); the thread object is
    // guarded by lifecycleMutex_.
    std::lock_guard<std::mutex> lifecycle(lifecycleMutex_);
    // A thread that is still joinable has not been stopped and goes on serving.
    if (upkeep_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (generation != generation_) return;  // released meanwhile
        // An earlier stopUpkeep leaves this true, and the new thread would end at its first check.
        upkeepStopping_ = false;
        toldLive_ = true;  // the room was just reached; drops are told from here on
    }
    upkeep_ = std::thread([this] { upkeep(); });
}

void RoomService::stopUpkeep() {
    // REQUIRES: lifecycleMutex_ held.
    {
        std::lock_guard<std::mutex> lock(mutex_);
        upkeepStopping_ = true;
    }
    upkeepWake_.notify_all();
    // Joining makes upkeep_ non-joinable again, which startUpkeep needs to start the next one.
    if (upkeep_.joinable()) upkeep_.join();
}

// The order of the steps matters: a reopened session gets its feed in the same pass, and expired
// peers are in the roster announced right after. The wait has no predicate, so an early wake-up
// costs one extra pass, and a notification missed during the steps costs at most one tick.
void RoomService::upkeep() {
    std::int64_t nextHeartbeat = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            auto wakeAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(kUpkeepTickMs);
            // The map is ordered by due time, so the first entry is the earliest: one due in 50 ms
            // cuts the 200 ms wait to 50.
            if (!heldBack_.empty()) wakeAt = std::min(wakeAt, heldBack_.begin()->first);
            upkeepWake_.wait_until(lock, wakeAt);
            if (upkeepStopping_) return;
        }
        handOnHeldBack();
        reopenIfDue();
        restartLiveFeedIfNeeded();
        if (nowMs() >= nextHeartbeat) {
            sendHeartbeat(true);
            // Counted from now, not from the planned time, so a slow pass is not followed by a
            // burst of beats.
            nextHeartbeat = nowMs() + kHeartbeatMs;
        }
        expirePeers();
        announceRoster();
        expireStores();
    }
}

std::shared_ptr<BrokerSession> RoomService::currentSession() {
    std::lock_guard<std::mutex> lock(mutex_);
    return session_;
}

void RoomService::reopenIfDue() {
    BrokerAccess access;
    std::optional<RoomNames> names;
    std::string user;
    // Asking the client for its status waits while it tries a server (for
    // seconds in a partition): never with mutex_ held, which every call
    // of the host takes.
    const std::shared_ptr<BrokerSession> current = currentSession();
    const bool givenUp = current && current->closed();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The status was asked without the lock; if the session was dropped meanwhile, the time
        // dropConnection set must stand.
        if (givenUp && session_ == current) {
            // The client gave up reconnecting: start afresh a little later.
            session_.reset();
            liveFeed_ = nullptr;
            reopenAtMs_ = nowMs() + kReopenRetryMs;
        }
        if (session_ || reopenAtMs_ == 0 || nowMs() < reopenAtMs_ || !names_) return;
        access = access_;
        names = names_;
        user = userId_;
    }
    std::string error;
    // Needs no generation check as in openSession: release joins this thread before it clears the
    // room.
    std::shared_ptr<BrokerSession> opened = BrokerSession::open(access, *names, user, *this, error);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!opened) {
        reopenAtMs_ = nowMs() + kReopenRetryMs;
        return;
    }
    session_ = std::move(opened);
    reopenAtMs_ = 0;
    feedNeeded_ = joined_;
}

// Until the feed has started, feedNeeded_ stays set and each upkeep pass tries again.
void RoomService::restartLiveFeedIfNeeded() {
    std::shared_ptr<BrokerSession> current;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!feedNeeded_ || !session_) return;
        current = session_;
    }
    if (!current->connected()) return;
    const void* feed = current->startLiveFeed();
    if (!feed) return;  // the broker's stream is not back yet: next tick
    std::lock_guard<std::mutex> lock(mutex_);
    if (session_ != current) return;  // dropped meanwhile
    liveFeed_ = feed;
    feedNeeded_ = false;
    // Queued before the join completions, so a host that was told of a loss hears that the room is
    // live first.
    tellConnectionLocked(true);
    for (auto& join : joinsWaiting_) delivery_.post([join] { join(0); });
    joinsWaiting_.clear();
}

// ---- control ---------------------------------------------------------------------

void RoomService::setIdentity(const char* name, const char* role, const char* extra) {
    // The change goes out with the next heartbeat. A null becomes empty text; the role is kept as
    // given, and only exactly "teacher" counts as one.
    std::lock_guard<std::mutex> lock(mutex_);
    identity_.name = name ? name : "";
    identity_.role = role ? role : "";
    identity_.extra = extra ? extra : "";
}

void RoomService::setConnectionRoutine(NatsRoomConnectionRoutine routine, void* context) {
    // Routine and context change in one locked step, so a routine is never paired with another's
    // context.
    std::lock_guard<std::mutex> lock(mutex_);
    connectionRoutine_ = routine;
    connectionContext_ = context;
}

void RoomService::setObserver(NatsRoomObserver observer, void* context) {
    std::lock_guard<std::mutex> lock(mutex_);
    observer_ = observer;
    observerContext_ = context;
}

// The observer runs directly on the calling thread, not on the delivery thread. It is called after
// the lock is released, so it may call the service itself; the texts hold only during the call.
void RoomService::observe(const char* event, const std::string& text,
                          const std::string& request) const {
    NatsRoomObserver observer = nullptr;
    void* context = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        observer = observer_;
        context = observerContext_;
    }
    if (observer) observer(event, text.c_str(), request.c_str(), context);
}

}  // namespace natsroom
