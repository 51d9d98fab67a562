/*
 * Keeps track of who is in the room by heartbeats and tells the library about it. Arriving
 * heartbeats and the expiry of silent peers both change the presence table; each join or leave is
 * told at once through the online/offline routine and marks the roster as changed. The upkeep
 * thread later turns that mark into one live number and one user list. The table is touched only
 * under mutex_, while parsing and publishing go on without it.
 */
#include "standin/nats/room_service.h"

#include "standin/json_text.h"

namespace natsroom {
namespace {

// The first argument of the online/offline routine. An "onlineOffline" note fills the same
// argument with its own first number.
constexpr int kOnline = 1;
constexpr int kOffline = 0;

// The participant's own id comes first, then the peers in table order: self "a" with peers "b" and
// "c" lists a, b, c.
std::string userListText(const std::vector<Peer>& peers, const std::string& self) {
    Json::Value list(Json::arrayValue);
    list.append(self);
    for (const Peer& peer : peers) list.append(peer.beat.user);
    return standin::compactJson(list);
}

}  // namespace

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
        // The lock was given up for parsing, so a release may have come in between; its cleared
        // table must not gain a peer again.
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
        // Cleared in the same locked step that reads the table: a change that comes later sets the
        // mark again and is told in a following tick, and the number and the list describe the
        // same moment.
        rosterChanged_ = false;
        liveNumber = presence_->liveNumber();
        users = userListText(presence_->peers(), userId_);
    }
    deliver<Signal_LiveNumRoutine>("Signal_SetliveNumNotifyCallBack",
                                   [liveNumber](Signal_LiveNumRoutine r) { r(liveNumber); });
    deliver<Signal_LiveNumGroupedRoutine>("Signal_SetOnLiveNumGroupedNotifyCallBack",
        [liveNumber, users](Signal_LiveNumGroupedRoutine r) { r(liveNumber, users.c_str(), "{}"); });
}

// Before the first init there is no table, and the answer is an empty list.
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

// Called with true by the upkeep thread and with false by release, which must do so while joined_
// and session_ are still set, or nothing goes out. Without a connection the beat is skipped, not
// queued.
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
        // setIdentity changes only name, role and extra; the user is the one the room was entered
        // with, matching the subject.
        beat.user = userId_;
    }
    beat.online = online;
    if (current->connected()) current->publish(subject, heartbeatText(beat));
}

// A peer that fell silent is told as offline just like one that said goodbye. The upkeep loop
// calls this before announceRoster, so the new roster goes out in the same pass.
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

}  // namespace natsroom
