// One connection to the broker: its JetStream context, the room's stream
// and the room's subscriptions. The room service opens one when it enters
// the room (and again after a closed connection) and lets go of it when it
// leaves; whoever uses it holds a shared_ptr for the length of the call, so
// that closing never frees a connection another thread is still using.
//
// Threads: every member may be called from any thread. The listener is
// called on the client library's threads.
#ifndef KIV_STANDIN_NATS_BROKER_SESSION_H
#define KIV_STANDIN_NATS_BROKER_SESSION_H

#include <nats/nats.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "standin/nats/broker_access.h"
#include "standin/nats/room_names.h"

namespace natsroom {

// What the broker pushes. It outlives every session (the room service is
// process-wide and never destroyed), so the client library's threads may
// call it at any time. Each call must return quickly.
class BrokerListener {
public:
    // A signal of the live feed identified by `feed` (see startLiveFeed),
    // with the subject it was published on.
    virtual void onSignal(const void* feed, const char* subject, const char* data,
                          std::size_t length, std::int64_t storedMs) = 0;
    virtual void onNote(const char* subject, const char* data, std::size_t length) = 0;
    virtual void onPresence(const char* subject, const char* data, std::size_t length) = 0;
    // The connection `session` dropped (up false) or came back (up true).
    virtual void onConnection(const void* session, bool up) = 0;
    // The broker answered the store of the signal numbered seq (see
    // BrokerSession::storeAsync): stored, or refused.
    virtual void onStored(std::int64_t seq, bool stored) = 0;

protected:
    ~BrokerListener() = default;
};

// A stored signal as the broker lists it.
struct StoredMessage {
    std::string subject;
    std::string data;
    std::int64_t storedMs = 0;
};

// The room stream's limits. A signal may be larger than the library's
// 64 KiB bound on a text it takes in (the stored form adds the flat
// members), the history outlasts a lesson, and one sender flooding the room
// pushes out only its own older signals. At a limit the oldest go.
struct StreamLimits {
    static constexpr std::int32_t maxSignalBytes = 128 * 1024;
    static constexpr std::int64_t maxAgeMs = 4LL * 60 * 60 * 1000;
    static constexpr std::int64_t maxSignals = 1000000;
    static constexpr std::int64_t maxBytes = 256LL * 1024 * 1024;
    static constexpr std::int64_t maxSignalsPerSender = 100000;
};

class BrokerSession {
public:
    // Connects to the first server of the list that answers, as the
    // access says, makes sure the room's stream exists with its limits and
    // subscribes to the notes and heartbeats. `self` is the user the
    // session publishes as. Null with error set when any step fails.
    static std::shared_ptr<BrokerSession> open(const BrokerAccess& access,
                                               const RoomNames& names, const std::string& self,
                                               BrokerListener& listener, std::string& error);
    ~BrokerSession();

    BrokerSession(const BrokerSession&) = delete;
    BrokerSession& operator=(const BrokerSession&) = delete;

    bool connected() const;
    // True once the client gave up reconnecting: only a new session helps.
    bool closed() const;
    // What BrokerListener::onConnection names this session by.
    const void* id() const { return connection_; }

    // Replaces the live feed by a new one that starts with the signals stored
    // from now on: what was stored while no feed ran is never pushed. The
    // result identifies the feed in BrokerListener::onSignal; null when it
    // could not be started.
    const void* startLiveFeed();
    void stopLiveFeed();

    // Hands our signal numbered seq to the broker to store, without waiting
    // for its answer, so that a slow link carries several at once, in the
    // order given; the answer comes to BrokerListener::onStored. False when
    // it could not even be handed over (then no answer comes).
    bool storeAsync(const std::string& text, std::int64_t seq);
    // Publishes a text that is not stored; true once the broker has it.
    bool publish(const std::string& subject, const std::string& text);

    // The stored signals from startMs on (every one when it is empty), in
    // the order stored, each with its stored time. False when the broker
    // could not be asked or did not answer in time.
    bool storedSignals(std::optional<std::int64_t> startMs, std::vector<StoredMessage>& out);

private:
    BrokerSession(RoomNames names, std::string self, BrokerListener& listener);
    bool connect(const BrokerAccess& access, std::string& error);
    bool ensureStream(std::string& error);
    natsStatus findOrAddStream();
    void applyLimits(const jsStreamInfo& info);
    bool subscribeCore(std::string& error);
    std::uint64_t lastStoredSeq(bool& known);

    static void onSignalMessage(natsConnection*, natsSubscription* sub, natsMsg* msg,
                                void* closure);
    static void onNoteMessage(natsConnection*, natsSubscription*, natsMsg* msg, void* closure);
    static void onPresenceMessage(natsConnection*, natsSubscription*, natsMsg* msg,
                                  void* closure);
    static void onStoreAnswer(jsCtx*, natsMsg* msg, jsPubAck* ack, jsPubAckErr* failure,
                              void* closure);
    static void onDisconnected(natsConnection* nc, void* closure);
    static void onReconnected(natsConnection* nc, void* closure);

    const RoomNames names_;
    const std::string self_;
    BrokerListener& listener_;
    // Set up by open() before the session is shared, torn down by the
    // destructor: read-only in between, so any thread may use them.
    natsConnection* connection_ = nullptr;
    jsCtx* jetStream_ = nullptr;
    natsSubscription* notes_ = nullptr;
    natsSubscription* presence_ = nullptr;

    std::mutex liveFeedMutex_;               // held while the live feed is replaced
    natsSubscription* liveFeed_ = nullptr;   // guarded by liveFeedMutex_
};

}  // namespace natsroom

#endif  // KIV_STANDIN_NATS_BROKER_SESSION_H
