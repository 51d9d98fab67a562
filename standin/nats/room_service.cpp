#include "standin/nats/room_service.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include "standin/history_pages.h"
#include "standin/json_text.h"
#include "standin/nats/signal_mapping.h"
#include "standin/query_buffer.h"

namespace natsroom {
namespace {

constexpr std::int64_t kUpkeepTickMs = 200;
constexpr std::int64_t kHeartbeatMs = 1000;
// Silent for this long: gone. Long enough for a broker restart of a second
// or two not to make everyone leave and join again.
constexpr std::int64_t kPresenceExpiryMs = 5000;
constexpr std::int64_t kReopenRetryMs = 1000;
constexpr int kMaxDropMs = 10 * 60 * 1000;
constexpr int kMaxDelayMs = 60 * 1000;
constexpr std::size_t kMaxMeasuredSends = 1024;
// A store waits for the broker's answer as long as its connection may come
// back: the client keeps what it could not hand over and sends it after a
// reconnect, so the answer may come late, and an early "failed" could be
// followed by the signal stored after all. It fails at once when its
// connection is given up, and after this long in any case.
constexpr std::int64_t kStoreAnswerMs = 60000;
constexpr int kOnline = 1;
constexpr int kOffline = 0;

std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string noteText(const Note& note, const std::string& name) {
    Json::Value value(Json::objectValue);
    value["kind"] = note.kind;
    value["name"] = name;
    value["user"] = note.user;
    value["json"] = note.json;
    Json::Value& numbers = value["numbers"] = Json::Value(Json::arrayValue);
    for (const std::int64_t number : note.numbers) numbers.append(static_cast<Json::Int64>(number));
    return standin::compactJson(value);
}

using standin::textOf;

int numberOf(const Json::Value& object, Json::ArrayIndex index) {
    const Json::Value& numbers = standin::memberOf(object, "numbers");
    if (!numbers.isArray() || index >= numbers.size() || !numbers[index].isInt()) return 0;
    return numbers[index].asInt();
}

std::string userListText(const std::vector<Peer>& peers, const std::string& self) {
    Json::Value list(Json::arrayValue);
    list.append(self);
    for (const Peer& peer : peers) list.append(peer.beat.user);
    return standin::compactJson(list);
}

bool isTeacherNotice(const std::string& kind) {
    return kind == "kickout" || kind == "mute" || kind == "kickedOffline";
}

}  // namespace

RoomService& RoomService::instance() {
    static RoomService* const service = new RoomService();
    return *service;
}

// ---- room entry and release ------------------------------------------------

bool RoomService::init(const char* userId, const char* roomId, Signal_Completion done,
                       void* userData) {
    const std::string user = userId ? userId : "";
    const std::string room = roomId ? roomId : "";
    if (user.empty() || room.empty() || room.size() > kMaxRoomIdLength ||
        user.size() > kMaxUserIdLength)
        return false;
    release();
    std::lock_guard<std::mutex> lifecycle(lifecycleMutex_);
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        generation = ++generation_;
        userId_ = user;
        roomId_ = room;
        names_ = roomNames(room);
        accessError_.clear();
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
            code = 1;
        } else {
            session_ = std::move(opened);
        }
    }
    if (code == 0) startUpkeep(generation);
    if (done) delivery_.post([done, userData, code] { done(code, "", "", userData); });
}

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
    if (wasJoined) sendHeartbeat(false);
    stopUpkeep();
    std::shared_ptr<BrokerSession> closing;
    std::vector<std::function<void(int)>> joins;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        joins.swap(joinsWaiting_);
        ++generation_;
        closing = std::move(session_);
        session_.reset();
        liveFeed_ = nullptr;
        joined_ = false;
        feedNeeded_ = false;
        toldLive_ = false;
        reopenAtMs_ = 0;
        heldBack_.clear();
        if (presence_) presence_->clear();
        rosterChanged_ = false;
    }
    for (auto& join : joins) delivery_.post([join] { join(1); });
    return true;
}

// ---- custom signals ----------------------------------------------------------

bool RoomService::send(const char* body, const char* base, Signal_Completion done,
                       void* userData) {
    const std::int64_t seq = ++seq_;
    std::string user;
    std::shared_ptr<BrokerSession> current;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (names_) user = userId_;
        current = session_;
    }
    // Accepted once the room is entered, also while the connection is
    // down: the completion then carries code 1. A refusal would leave the
    // library's receipt record without any result (it drops the record of
    // a refused resend silently), while a failed completion lets it resend
    // and, in the end, report the receipt lost.
    const std::optional<std::string> text =
        user.empty() ? std::nullopt : storedSignalText(user, seq, base, body);
    const bool accepted = text.has_value();
    Json::Value report(Json::objectValue);
    report["seq"] = static_cast<Json::Int64>(seq);
    report["accepted"] = accepted;
    report["signal"] = text ? Json::Value(*text) : Json::Value();
    observe("send", standin::compactJson(report), "");
    if (!accepted) return false;
    sender_.post([this, current, seq, stored = *text, done, userData] {
        store(current, seq, stored, done, userData);
    });
    return true;
}

void RoomService::store(const std::shared_ptr<BrokerSession>& session, std::int64_t seq,
                        const std::string& text, Signal_Completion done, void* userData) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (sentAtMs_.size() >= kMaxMeasuredSends) sentAtMs_.erase(sentAtMs_.begin());
        sentAtMs_[seq] = nowMs();
        pendingStores_[seq] = PendingStore{done, userData, nowMs(), session.get()};
    }
    if (session && session->connected() && session->storeAsync(text, seq)) return;
    onStored(seq, false);
}

void RoomService::onStored(std::int64_t seq, bool stored) {
    PendingStore pending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = pendingStores_.find(seq);
        if (found == pendingStores_.end()) return;  // expired meanwhile
        pending = found->second;
        pendingStores_.erase(found);
    }
    finishStore(seq, stored ? 0 : 1, pending.done, pending.userData);
}

void RoomService::expireStores() {
    std::vector<std::pair<std::int64_t, PendingStore>> expired;
    const std::shared_ptr<BrokerSession> current = currentSession();
    const BrokerSession* live = current && !current->closed() ? current.get() : nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::int64_t now = nowMs();
        for (auto it = pendingStores_.begin(); it != pendingStores_.end();) {
            if (it->second.session == live && now - it->second.sinceMs <= kStoreAnswerMs) {
                ++it;
                continue;
            }
            expired.emplace_back(*it);
            it = pendingStores_.erase(it);
        }
    }
    for (const auto& [seq, pending] : expired) finishStore(seq, 1, pending.done, pending.userData);
}

void RoomService::finishStore(std::int64_t seq, int code, Signal_Completion done,
                              void* userData) {
    Json::Value report(Json::objectValue);
    report["seq"] = static_cast<Json::Int64>(seq);
    report["code"] = code;
    observe("stored", standin::compactJson(report), "");
    if (done) delivery_.post([done, userData, code] { done(code, "", "", userData); });
}

// The offset is the service's time minus ours, measured on our own signals
// as the live feed brings them back: their stored time against the moment
// we handed them to the broker.
void RoomService::measureOffset(std::int64_t seq, std::int64_t storedMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto sent = sentAtMs_.find(seq);
    if (sent == sentAtMs_.end()) return;
    timeOffset_ = storedMs - sent->second;
    sentAtMs_.erase(sent);
}

RoomService::EdgeDraw RoomService::drawEdgeFaults() {
    std::uniform_real_distribution<double> draw(0.0, 1.0);
    EdgeDraw result;
    if (loss_ > 0.0 && draw(faults_) < loss_) {
        result.copies = 0;
        return result;
    }
    if (duplication_ > 0.0 && draw(faults_) < duplication_) result.copies = 2;
    result.delayed = delayShare_ > 0.0 && draw(faults_) < delayShare_;
    return result;
}

void RoomService::onSignal(const void* feed, const char* subject, const char* data,
                           std::size_t length, std::int64_t storedMs) {
    std::string user;
    std::string prefix;
    EdgeDraw edge;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A feed that was replaced, or one that ran on through a broken
        // connection, pushes what was stored meanwhile: never passed on.
        if (feed == nullptr || feed != liveFeed_ || !names_) return;
        user = userId_;
        prefix = names_->signals;
        edge = drawEdgeFaults();
    }
    const std::optional<std::string> sender = senderOf(subject, prefix);
    std::optional<PushedSignal> pushed =
        sender ? pushedSignal(*sender, data, length, storedMs) : std::nullopt;
    if (!pushed) {
        drops_.dropped("a pushed signal that is no JSON object or names no sender");
        return;
    }
    if (pushed->sender == user) {
        measureOffset(pushed->seq, storedMs);
        return;  // a sender is not pushed its own signals
    }
    if (!edge.delayed) {
        for (int copy = 0; copy < edge.copies; ++copy) handOn(pushed->text);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs_);
        for (int copy = 0; copy < edge.copies; ++copy) heldBack_.emplace(due, pushed->text);
    }
    upkeepWake_.notify_all();
}

void RoomService::handOn(const std::string& text) {
    delivery_.post([this, text] {
        observe("received", text, "");
        Signal_ReceiveRoutine routine = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            routine = routines_.get<Signal_ReceiveRoutine>("Signal_SetReceiveSignalCallback");
        }
        if (routine) routine(text.c_str());
    });
}

void RoomService::handOnHeldBack() {
    std::vector<std::string> due;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        while (!heldBack_.empty() && heldBack_.begin()->first <= now) {
            due.push_back(std::move(heldBack_.begin()->second));
            heldBack_.erase(heldBack_.begin());
        }
    }
    for (const std::string& text : due) handOn(text);
}

// ---- history -------------------------------------------------------------------

bool RoomService::query(const PageQuery& query, char* buffer, int* length) {
    if (!buffer || !length) return standin::failPage(length);
    std::shared_ptr<BrokerSession> current;
    std::string room;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        current = session_;
        room = roomId_;
    }
    // The scope is the room: no other room's history is answered.
    if (!current || !current->connected() || !query.scope || room != query.scope)
        return standin::failPage(length);
    std::vector<StoredMessage> stored;
    const std::optional<std::int64_t> start =
        query.area ? std::optional<std::int64_t>(query.startTime) : std::nullopt;
    if (!current->storedSignals(start, stored)) return standin::failPage(length);
    const std::vector<standin::HistoryEntry> listed = listedSignals(stored);
    standin::PageRequest request;
    request.pageNum = query.pageNum;
    request.pageSize = query.pageSize;
    if (query.area) request.startTime = query.startTime;
    const std::string reply = standin::buildHistoryPage(listed, request);
    if (!standin::writeReply(reply, buffer, length)) return false;
    Json::Value asked(Json::objectValue);
    asked["pageNum"] = query.pageNum;
    asked["startTime"] = static_cast<Json::Int64>(query.area ? query.startTime : 0);
    observe(query.area ? "areaReply" : "midReply", reply, standin::compactJson(asked));
    return true;
}

// What the broker lists, as the history lists it: each signal with its
// sender and time stamped. A stored message that is no signal (published by
// hand, or by an older version) is skipped, and the query goes on.
std::vector<standin::HistoryEntry> RoomService::listedSignals(
    const std::vector<StoredMessage>& stored) {
    std::string prefix;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (names_) prefix = names_->signals;
    }
    std::vector<standin::HistoryEntry> listed;
    listed.reserve(stored.size());
    std::size_t skipped = 0;
    for (const StoredMessage& message : stored) {
        const std::optional<std::string> sender = senderOf(message.subject.c_str(), prefix);
        const auto pushed = sender ? pushedSignal(*sender, message.data.data(),
                                                  message.data.size(), message.storedMs)
                                   : std::nullopt;
        if (pushed) {
            listed.push_back(standin::HistoryEntry{pushed->text, message.storedMs});
        } else {
            ++skipped;
        }
    }
    if (skipped > 0)
        drops_.dropped("a stored message that is no signal, skipped by a history query", skipped);
    return listed;
}

// ---- notes -----------------------------------------------------------------------

bool RoomService::publishNote(const Note& note, std::function<void(int code)> completion) {
    std::shared_ptr<BrokerSession> current;
    std::string text;
    std::string subject;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!joined_ || !session_ || !names_) return false;
        current = session_;
        subject = names_->noteSubject(userId_);
        text = noteText(note, identity_.name);
    }
    if (!current->connected()) return false;
    sender_.post([this, current, subject, text, completion] {
        const int code = current->publish(subject, text) ? 0 : 1;
        if (completion) delivery_.post([completion, code] { completion(code); });
    });
    return true;
}

void RoomService::onNote(const char* subject, const char* data, std::size_t length) {
    std::string prefix;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!joined_ || !names_) return;
        prefix = names_->notes;
    }
    const std::optional<std::string> sender = senderOf(subject, prefix);
    Json::Value note;
    if (!sender || !standin::readJson(data, length, note) || !note.isObject()) {
        drops_.dropped("a note that is no JSON object or names no sender");
        return;
    }
    // Who sent it is who the subject says.
    note["from"] = *sender;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string& from = *sender;
        if (!joined_ || from == userId_) return;
        // A teacher's notice counts only for its addressee, and only from a
        // participant present in the room as a teacher.
        if (isTeacherNotice(textOf(note, "kind")) &&
            (textOf(note, "user") != userId_ || !presence_ || !presence_->isTeacher(from)))
            return;
    }
    deliverNote(note);
}

void RoomService::deliverNote(const Json::Value& note) {
    const std::string kind = textOf(note, "kind");
    const std::string from = textOf(note, "from");
    const std::string name = textOf(note, "name");
    const std::string json = textOf(note, "json");
    const int first = numberOf(note, 0);
    const int second = numberOf(note, 1);
    if (kind == "onlineOffline") {
        deliver<Signal_OnlineOfflineRoutine>("Signal_SetOnlineOfflineNotifyCallBack",
            [=](Signal_OnlineOfflineRoutine r) { r(first, from.c_str(), name.c_str(), "", json.c_str()); });
    } else if (kind == "inviteAVReq") {
        deliver<Signal_InviteAVReqRoutine>("Signal_SetInviteAVReqNotifyCallBack",
            [=](Signal_InviteAVReqRoutine r) { r(first, second, from.c_str(), name.c_str(), json.c_str()); });
    } else if (kind == "inviteAVResp") {
        deliver<Signal_InviteAVRespRoutine>("Signal_SetInviteAVRespNotifyCallBack",
            [=](Signal_InviteAVRespRoutine r) { r(first, second, from.c_str(), name.c_str(), json.c_str()); });
    } else if (kind == "handReq" || kind == "cannelHandReq") {
        const char* registration = kind == "handReq" ? "Signal_SetHandReqNotifyCallBack"
                                                     : "Signal_SetCannelHandReqNotifyCallBack";
        deliver<Signal_HandRoutine>(registration,
            [=](Signal_HandRoutine r) { r(from.c_str(), name.c_str(), json.c_str()); });
    } else if (kind == "handResp") {
        deliver<Signal_HandRespRoutine>("Signal_SetHandRespNotifyCallBack",
            [=](Signal_HandRespRoutine r) { r(first, from.c_str(), name.c_str(), json.c_str()); });
    } else if (kind == "kickout" || kind == "mute" || kind == "kickedOffline") {
        const char* registration = kind == "kickout" ? "Signal_SetKickoutNotifyCallBack"
                                   : kind == "mute"  ? "Signal_SetOnMuteGroupMemberNotify"
                                                     : "Signal_SetKickedOfflineCallback";
        deliver<Signal_NoticeRoutine>(registration, [](Signal_NoticeRoutine r) { r(""); });
    }
}

bool RoomService::sendNotice(const char* kind, const char* userId) {
    const std::string noticeKind = kind ? kind : "";
    const std::string user = userId ? userId : "";
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (identity_.role != "teacher") return false;
    }
    if (!isTeacherNotice(noticeKind) || user.empty()) return false;
    Note note;
    note.kind = noticeKind;
    note.user = user;
    return publishNote(note, nullptr);
}

// ---- presence ----------------------------------------------------------------

void RoomService::onPresence(const char* subject, const char* data, std::size_t length) {
    std::optional<RoomNames> names;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!joined_ || !presence_) return;
        names = names_;
    }
    const std::optional<Heartbeat> beat =
        names ? parseHeartbeat(*names, subject, data, length) : std::nullopt;
    if (!beat) {
        drops_.dropped("a heartbeat that is no JSON object or names no participant");
        return;
    }
    PresenceTable::Change change = PresenceTable::Change::none;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!joined_ || !presence_) return;
        change = presence_->heard(*beat, nowMs());
        if (change == PresenceTable::Change::joined || change == PresenceTable::Change::left)
            rosterChanged_ = true;
    }
    if (change == PresenceTable::Change::full) {
        drops_.dropped("a heartbeat of a new participant: the room is full");
    } else if (change == PresenceTable::Change::joined) {
        tellOnlineOffline(beat->user, beat->name, kOnline);
    } else if (change == PresenceTable::Change::left) {
        tellOnlineOffline(beat->user, beat->name, kOffline);
    }
}

void RoomService::tellOnlineOffline(const std::string& user, const std::string& name, int type) {
    deliver<Signal_OnlineOfflineRoutine>("Signal_SetOnlineOfflineNotifyCallBack",
        [=](Signal_OnlineOfflineRoutine r) { r(type, user.c_str(), name.c_str(), "", "{}"); });
}

// The live numbers and the user list, once a tick at most: a burst of joins
// costs a routine call each, and one list for all of them.
void RoomService::announceRoster() {
    int liveNumber = 0;
    std::string users;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!rosterChanged_ || !presence_) return;
        rosterChanged_ = false;
        liveNumber = presence_->liveNumber();
        users = userListText(presence_->peers(), userId_);
    }
    deliver<Signal_LiveNumRoutine>("Signal_SetliveNumNotifyCallBack",
                                   [liveNumber](Signal_LiveNumRoutine r) { r(liveNumber); });
    deliver<Signal_LiveNumGroupedRoutine>("Signal_SetOnLiveNumGroupedNotifyCallBack",
        [liveNumber, users](Signal_LiveNumGroupedRoutine r) { r(liveNumber, users.c_str(), "{}"); });
}

std::string RoomService::peersText() const {
    Json::Value list(Json::arrayValue);
    std::lock_guard<std::mutex> lock(mutex_);
    if (presence_) {
        for (const Peer& peer : presence_->peers()) {
            Json::Value entry(Json::objectValue);
            entry["user"] = peer.beat.user;
            entry["name"] = peer.beat.name;
            entry["role"] = peer.beat.role;
            entry["extra"] = peer.beat.extra;
            list.append(entry);
        }
    }
    return standin::compactJson(list);
}

// ---- connection ------------------------------------------------------------------

void RoomService::onConnection(const void* session, bool up) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!session_ || session_->id() != session) return;
        if (up) {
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
        reopenAtMs_ = nowMs() + lengthMs;
        tellConnectionLocked(false);
    }
    closing.reset();  // closes the connection once no call uses it any more
    return true;
}

// Decided and queued under mutex_, so that two changes told from different
// threads reach the host in the order they happened.
void RoomService::tellConnectionLocked(bool live) {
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
    if (upkeep_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (generation != generation_) return;  // released meanwhile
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
    if (upkeep_.joinable()) upkeep_.join();
}

void RoomService::upkeep() {
    std::int64_t nextHeartbeat = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            auto wakeAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(kUpkeepTickMs);
            if (!heldBack_.empty()) wakeAt = std::min(wakeAt, heldBack_.begin()->first);
            upkeepWake_.wait_until(lock, wakeAt);
            if (upkeepStopping_) return;
        }
        handOnHeldBack();
        reopenIfDue();
        restartLiveFeedIfNeeded();
        if (nowMs() >= nextHeartbeat) {
            sendHeartbeat(true);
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
    tellConnectionLocked(true);
    for (auto& join : joinsWaiting_) delivery_.post([join] { join(0); });
    joinsWaiting_.clear();
}

void RoomService::sendHeartbeat(bool online) {
    std::shared_ptr<BrokerSession> current;
    std::string subject;
    Heartbeat beat;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!joined_ || !session_ || !names_) return;
        current = session_;
        subject = names_->presenceSubject(roleToken(identity_.role), userId_);
        beat = identity_;
        beat.user = userId_;
    }
    beat.online = online;
    if (current->connected()) current->publish(subject, heartbeatText(beat));
}

void RoomService::expirePeers() {
    std::vector<Peer> left;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!presence_) return;
        left = presence_->expire(nowMs());
        if (left.empty()) return;
        rosterChanged_ = true;
    }
    for (const Peer& peer : left) tellOnlineOffline(peer.beat.user, peer.beat.name, kOffline);
}

// ---- control ---------------------------------------------------------------------

void RoomService::setIdentity(const char* name, const char* role, const char* extra) {
    std::lock_guard<std::mutex> lock(mutex_);
    identity_.name = name ? name : "";
    identity_.role = role ? role : "";
    identity_.extra = extra ? extra : "";
}

void RoomService::setConnectionRoutine(NatsRoomConnectionRoutine routine, void* context) {
    std::lock_guard<std::mutex> lock(mutex_);
    connectionRoutine_ = routine;
    connectionContext_ = context;
}

void RoomService::setObserver(NatsRoomObserver observer, void* context) {
    std::lock_guard<std::mutex> lock(mutex_);
    observer_ = observer;
    observerContext_ = context;
}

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

void RoomService::setFaults(double loss, double duplication, double delayShare, int delayMs,
                            unsigned seed) {
    std::lock_guard<std::mutex> lock(mutex_);
    loss_ = loss;
    duplication_ = duplication;
    delayShare_ = delayShare;
    delayMs_ = std::max(0, std::min(delayMs, kMaxDelayMs));
    faults_.seed(seed);
}

}  // namespace natsroom
