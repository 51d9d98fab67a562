#include "standin/nats/broker_session.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace natsroom {
namespace {

// Every request to the broker, and every wait for its answer, is bounded.
constexpr int64_t kConnectTimeoutMs = 2000;
constexpr int64_t kRequestTimeoutMs = 2000;
// Tries at finding or making the room's stream when the broker does not
// answer in time: at most about ten seconds in all.
constexpr int kStreamAttempts = 5;
// The client reconnects on its own after a broken connection, for at most
// about a minute (a restarting broker); then the connection is closed and
// the room service opens a new one.
constexpr int kMaxReconnects = 240;
constexpr int64_t kReconnectWaitMs = 250;
// A connection whose packets are silently dropped (a partition, not a
// closed socket) is given up after two unanswered pings: within about
// three seconds, as a push service tells its client that it is offline.
constexpr int64_t kPingIntervalMs = 1000;
constexpr int kMaxPingsOut = 2;
// The broker forgets a consumer nobody listens to after this long.
constexpr int64_t kConsumerIdleNs = 10LL * 1000 * 1000 * 1000;
constexpr int kFetchBatch = 256;
constexpr auto kHistoryDeadline = std::chrono::seconds(5);
constexpr std::int64_t kNsPerMs = 1000 * 1000;
// Names the service's number of a signal on the way to the broker, so that
// the broker's answer finds its send again.
constexpr const char* kSeqHeader = "Kiv-Seq";
// Stores on their way at once: about a second of a busy room on a slow link.
constexpr int64_t kMaxStoresInFlight = 256;
// The broker's C client as Debian ships it leaves the signature out of its
// login when the signature's first byte is 0, so that one login in 256 by
// nkey or credentials is refused; another connection brings another nonce
// to sign.
constexpr int kSignedLoginTries = 3;

std::string statusText(const char* step, natsStatus status) {
    return std::string(step) + ": " + natsStatus_GetText(status);
}

// How many brokers of a cluster keep the room's stream: KIV_NATS_REPLICAS,
// 1 to 5 (the broker's own limit); 1 when it is unset or anything else.
int streamReplicas() {
    const char* text = std::getenv("KIV_NATS_REPLICAS");
    if (text == nullptr || text[0] < '1' || text[0] > '5' || text[1] != '\0') return 1;
    return text[0] - '0';
}

struct OptionsHolder {
    natsOptions* options = nullptr;
    ~OptionsHolder() { natsOptions_Destroy(options); }
};

// The room stream as this version keeps it: one subject per sender under
// `subject` (one text), and the limits. It points into names and subject,
// which must outlive it.
jsStreamConfig roomStreamConfig(const RoomNames& names, const char** subject) {
    jsStreamConfig config;
    jsStreamConfig_Init(&config);
    config.Name = names.stream.c_str();
    config.Subjects = subject;
    config.SubjectsLen = 1;
    config.Storage = js_FileStorage;
    config.Replicas = streamReplicas();
    config.MaxMsgs = StreamLimits::maxSignals;
    config.MaxBytes = StreamLimits::maxBytes;
    config.MaxAge = StreamLimits::maxAgeMs * kNsPerMs;
    config.MaxMsgsPerSubject = StreamLimits::maxSignalsPerSender;
    config.MaxMsgSize = StreamLimits::maxSignalBytes;
    config.Discard = js_DiscardOld;
    return config;
}

bool hasOurShape(const jsStreamConfig& config, const std::string& subject) {
    return config.SubjectsLen == 1 && config.Subjects && config.Subjects[0] &&
           subject == config.Subjects[0] && config.MaxMsgs == StreamLimits::maxSignals &&
           config.MaxBytes == StreamLimits::maxBytes &&
           config.MaxAge == StreamLimits::maxAgeMs * kNsPerMs &&
           config.MaxMsgsPerSubject == StreamLimits::maxSignalsPerSender &&
           config.MaxMsgSize == StreamLimits::maxSignalBytes;
}

}  // namespace

BrokerSession::BrokerSession(RoomNames names, std::string self, BrokerListener& listener)
    : names_(std::move(names)), self_(std::move(self)), listener_(listener) {}

std::shared_ptr<BrokerSession> BrokerSession::open(const BrokerAccess& access,
                                                   const RoomNames& names, const std::string& self,
                                                   BrokerListener& listener, std::string& error) {
    std::shared_ptr<BrokerSession> session(new BrokerSession(names, self, listener));
    if (!session->connect(access, error) || !session->ensureStream(error) ||
        !session->subscribeCore(error)) {
        return nullptr;
    }
    return session;
}

bool BrokerSession::connect(const BrokerAccess& access, std::string& error) {
    const std::vector<std::string>& servers = access.servers;
    if (servers.empty()) {
        error = "no broker address";
        return false;
    }
    std::vector<const char*> urls;
    for (const std::string& server : servers) urls.push_back(server.c_str());
    OptionsHolder holder;
    natsStatus status = natsOptions_Create(&holder.options);
    natsOptions* const options = holder.options;
    if (status == NATS_OK)
        status = natsOptions_SetServers(options, urls.data(), static_cast<int>(urls.size()));
    if (status == NATS_OK) status = applyAccess(access, options);
    if (status == NATS_OK) status = natsOptions_SetTimeout(options, kConnectTimeoutMs);
    if (status == NATS_OK) status = natsOptions_SetMaxReconnect(options, kMaxReconnects);
    if (status == NATS_OK) status = natsOptions_SetReconnectWait(options, kReconnectWaitMs);
    if (status == NATS_OK) status = natsOptions_SetPingInterval(options, kPingIntervalMs);
    if (status == NATS_OK) status = natsOptions_SetMaxPingsOut(options, kMaxPingsOut);
    if (status == NATS_OK)
        status = natsOptions_SetDisconnectedCB(options, &BrokerSession::onDisconnected, &listener_);
    if (status == NATS_OK)
        status = natsOptions_SetReconnectedCB(options, &BrokerSession::onReconnected, &listener_);
    if (status == NATS_OK) {
        const bool signedLogin = !access.credsFile.empty() || !access.nkey.empty();
        for (int tries = signedLogin ? kSignedLoginTries : 1; tries > 0; --tries) {
            status = natsConnection_Connect(&connection_, options);
            if (status != NATS_CONNECTION_AUTH_FAILED) break;
        }
    }
    if (status == NATS_OK) {
        jsOptions jsOpts;
        jsOptions_Init(&jsOpts);
        jsOpts.Wait = kRequestTimeoutMs;
        jsOpts.PublishAsync.MaxPending = kMaxStoresInFlight;
        jsOpts.PublishAsync.AckHandler = &BrokerSession::onStoreAnswer;
        jsOpts.PublishAsync.AckHandlerClosure = &listener_;
        status = natsConnection_JetStream(&jetStream_, connection_, &jsOpts);
    }
    if (status != NATS_OK) error = statusText("connect", status);
    return status == NATS_OK;
}

bool BrokerSession::ensureStream(std::string& error) {
    natsStatus status = NATS_TIMEOUT;
    // A cluster that is still placing the stream, or many participants
    // entering at once, can let one request time out: a few more tries.
    for (int attempt = 0; attempt < kStreamAttempts && status == NATS_TIMEOUT; ++attempt)
        status = findOrAddStream();
    if (status != NATS_OK) error = statusText("room stream", status);
    return status == NATS_OK;
}

natsStatus BrokerSession::findOrAddStream() {
    jsStreamInfo* info = nullptr;
    jsErrCode code = static_cast<jsErrCode>(0);
    natsStatus status = js_GetStreamInfo(&info, jetStream_, names_.stream.c_str(), nullptr, &code);
    if (status == NATS_NOT_FOUND) {
        const std::string subject = names_.allSignals();
        const char* subjects[] = {subject.c_str()};
        jsStreamConfig config = roomStreamConfig(names_, subjects);
        status = js_AddStream(&info, jetStream_, &config, nullptr, &code);
        // Another participant may have created it meanwhile.
        if (status != NATS_OK)
            status = js_GetStreamInfo(&info, jetStream_, names_.stream.c_str(), nullptr, &code);
    } else if (status == NATS_OK && info) {
        applyLimits(*info);
    }
    jsStreamInfo_Destroy(info);
    return status;
}

// A stream made by an earlier version, or by hand, gets this version's
// subjects and limits. Where the broker does not allow it (an account that
// may not change streams), the room goes on with the stream as it is.
void BrokerSession::applyLimits(const jsStreamInfo& info) {
    const std::string subject = names_.allSignals();
    if (!info.Config || hasOurShape(*info.Config, subject)) return;
    const char* subjects[] = {subject.c_str()};
    jsStreamConfig config = roomStreamConfig(names_, subjects);
    config.Replicas = info.Config->Replicas;
    jsStreamInfo* updated = nullptr;
    jsErrCode code = static_cast<jsErrCode>(0);
    const natsStatus status = js_UpdateStream(&updated, jetStream_, &config, nullptr, &code);
    if (status != NATS_OK)
        std::fprintf(stderr, "signal_sdk: the room's stream keeps its old limits: %s\n",
                     natsStatus_GetText(status));
    jsStreamInfo_Destroy(updated);
}

bool BrokerSession::subscribeCore(std::string& error) {
    natsStatus status = natsConnection_Subscribe(&notes_, connection_, names_.allNotes().c_str(),
                                                 &BrokerSession::onNoteMessage, &listener_);
    if (status == NATS_OK)
        status = natsConnection_Subscribe(&presence_, connection_, names_.allPresence().c_str(),
                                          &BrokerSession::onPresenceMessage, &listener_);
    if (status == NATS_OK) status = natsConnection_FlushTimeout(connection_, kRequestTimeoutMs);
    if (status != NATS_OK) error = statusText("subscribe", status);
    return status == NATS_OK;
}

BrokerSession::~BrokerSession() {
    stopLiveFeed();
    natsSubscription_Destroy(notes_);
    natsSubscription_Destroy(presence_);
    jsCtx_Destroy(jetStream_);
    if (connection_) {
        natsConnection_Close(connection_);
        natsConnection_Destroy(connection_);
    }
}

bool BrokerSession::connected() const {
    return natsConnection_Status(connection_) == NATS_CONN_STATUS_CONNECTED;
}

bool BrokerSession::closed() const {
    return natsConnection_Status(connection_) == NATS_CONN_STATUS_CLOSED;
}

const void* BrokerSession::startLiveFeed() {
    std::lock_guard<std::mutex> lock(liveFeedMutex_);
    if (liveFeed_) {
        natsSubscription_Unsubscribe(liveFeed_);
        natsSubscription_Destroy(liveFeed_);
        liveFeed_ = nullptr;
    }
    jsSubOptions options;
    jsSubOptions_Init(&options);
    options.Stream = names_.stream.c_str();
    options.Config.DeliverPolicy = js_DeliverNew;
    options.Config.AckPolicy = js_AckNone;
    options.Config.InactiveThreshold = kConsumerIdleNs;
    jsErrCode code = static_cast<jsErrCode>(0);
    const natsStatus status =
        js_Subscribe(&liveFeed_, jetStream_, names_.allSignals().c_str(), &BrokerSession::onSignalMessage,
                     &listener_, nullptr, &options, &code);
    if (status != NATS_OK) {
        liveFeed_ = nullptr;
    }
    return liveFeed_;
}

void BrokerSession::stopLiveFeed() {
    std::lock_guard<std::mutex> lock(liveFeedMutex_);
    if (liveFeed_) {
        natsSubscription_Unsubscribe(liveFeed_);
        natsSubscription_Destroy(liveFeed_);
        liveFeed_ = nullptr;
    }
}

bool BrokerSession::storeAsync(const std::string& text, std::int64_t seq) {
    natsMsg* msg = nullptr;
    const std::string number = std::to_string(seq);
    const std::string subject = names_.signalSubject(self_);
    natsStatus status = natsMsg_Create(&msg, subject.c_str(), nullptr, text.data(),
                                       static_cast<int>(text.size()));
    if (status == NATS_OK) status = natsMsgHeader_Set(msg, kSeqHeader, number.c_str());
    // Takes the message on success; on failure it is still ours.
    if (status == NATS_OK) status = js_PublishMsgAsync(jetStream_, &msg, nullptr);
    natsMsg_Destroy(msg);
    return status == NATS_OK;
}

void BrokerSession::onStoreAnswer(jsCtx*, natsMsg* msg, jsPubAck* ack, jsPubAckErr*,
                                  void* closure) {
    const char* number = nullptr;
    if (natsMsgHeader_Get(msg, kSeqHeader, &number) == NATS_OK && number != nullptr)
        static_cast<BrokerListener*>(closure)->onStored(std::atoll(number), ack != nullptr);
    natsMsg_Destroy(msg);
}

bool BrokerSession::publish(const std::string& subject, const std::string& text) {
    natsStatus status = natsConnection_Publish(connection_, subject.c_str(), text.data(),
                                               static_cast<int>(text.size()));
    if (status == NATS_OK) status = natsConnection_FlushTimeout(connection_, kRequestTimeoutMs);
    return status == NATS_OK;
}

std::uint64_t BrokerSession::lastStoredSeq(bool& known) {
    jsStreamInfo* info = nullptr;
    jsErrCode code = static_cast<jsErrCode>(0);
    known = js_GetStreamInfo(&info, jetStream_, names_.stream.c_str(), nullptr, &code) == NATS_OK;
    const std::uint64_t last = known ? info->State.LastSeq : 0;
    jsStreamInfo_Destroy(info);
    return last;
}

bool BrokerSession::storedSignals(std::optional<std::int64_t> startMs,
                                  std::vector<StoredMessage>& out) {
    // The answer is what was stored up to the moment the query began: the
    // fetch reads from the first stored signal up to the last number stored
    // then, and keeps those at or after the start time. A consumer that
    // starts at the time itself would leave nothing to tell "no signal that
    // late" from "the broker is slow to answer" but a timeout.
    bool known = false;
    const std::uint64_t last = lastStoredSeq(known);
    if (!known) return false;
    jsSubOptions options;
    jsSubOptions_Init(&options);
    options.Stream = names_.stream.c_str();
    options.Config.AckPolicy = js_AckNone;
    options.Config.InactiveThreshold = kConsumerIdleNs;
    options.Config.DeliverPolicy = js_DeliverAll;
    natsSubscription* sub = nullptr;
    jsErrCode code = static_cast<jsErrCode>(0);
    if (last > 0 && js_PullSubscribe(&sub, jetStream_, names_.allSignals().c_str(), nullptr, nullptr,
                                     &options, &code) != NATS_OK) {
        return false;
    }
    bool reachedLast = last == 0;
    const auto deadline = std::chrono::steady_clock::now() + kHistoryDeadline;
    while (!reachedLast && std::chrono::steady_clock::now() < deadline) {
        natsMsgList list{};
        const natsStatus status = natsSubscription_Fetch(&list, sub, kFetchBatch,
                                                         kRequestTimeoutMs, &code);
        if (status == NATS_TIMEOUT) continue;  // slow, not empty: up to the deadline
        if (status != NATS_OK) break;
        for (int i = 0; i < list.Count && !reachedLast; ++i) {
            natsMsg* msg = list.Msgs[i];
            jsMsgMetaData* meta = nullptr;
            if (natsMsg_GetMetaData(&meta, msg) != NATS_OK) continue;
            reachedLast = meta->Sequence.Stream >= last;
            const std::int64_t storedMs = meta->Timestamp / kNsPerMs;
            if (!startMs || storedMs >= *startMs) {
                const char* subject = natsMsg_GetSubject(msg);
                out.push_back(StoredMessage{
                    subject ? subject : "",
                    std::string(natsMsg_GetData(msg),
                                static_cast<size_t>(natsMsg_GetDataLength(msg))),
                    storedMs});
            }
            jsMsgMetaData_Destroy(meta);
        }
        natsMsgList_Destroy(&list);
    }
    if (sub) {
        natsSubscription_Unsubscribe(sub);
        natsSubscription_Destroy(sub);
    }
    return reachedLast;
}

void BrokerSession::onSignalMessage(natsConnection*, natsSubscription* sub, natsMsg* msg,
                                    void* closure) {
    jsMsgMetaData* meta = nullptr;
    if (natsMsg_GetMetaData(&meta, msg) == NATS_OK) {
        static_cast<BrokerListener*>(closure)->onSignal(
            sub, natsMsg_GetSubject(msg), natsMsg_GetData(msg), static_cast<size_t>(natsMsg_GetDataLength(msg)),
            meta->Timestamp / kNsPerMs);
        jsMsgMetaData_Destroy(meta);
    }
    natsMsg_Destroy(msg);
}

void BrokerSession::onNoteMessage(natsConnection*, natsSubscription*, natsMsg* msg,
                                  void* closure) {
    static_cast<BrokerListener*>(closure)->onNote(
        natsMsg_GetSubject(msg), natsMsg_GetData(msg), static_cast<size_t>(natsMsg_GetDataLength(msg)));
    natsMsg_Destroy(msg);
}

void BrokerSession::onPresenceMessage(natsConnection*, natsSubscription*, natsMsg* msg,
                                      void* closure) {
    static_cast<BrokerListener*>(closure)->onPresence(
        natsMsg_GetSubject(msg), natsMsg_GetData(msg), static_cast<size_t>(natsMsg_GetDataLength(msg)));
    natsMsg_Destroy(msg);
}

void BrokerSession::onDisconnected(natsConnection* nc, void* closure) {
    static_cast<BrokerListener*>(closure)->onConnection(nc, false);
}

void BrokerSession::onReconnected(natsConnection* nc, void* closure) {
    static_cast<BrokerListener*>(closure)->onConnection(nc, true);
}

}  // namespace natsroom
