/*
 * Converts heartbeats to and from JSON and keeps a map of the other participants by user. A
 * message is parsed first, then handed to the table with the current time; a periodic sweep drops
 * those silent too long. The table reads no clock and notifies nobody: callers pass times from one
 * common clock and act on the returned changes and removed peers.
 */
#include "standin/nats/presence_table.h"

#include <json/value.h>

#include <utility>

#include "standin/json_text.h"

namespace natsroom {

std::string heartbeatText(const Heartbeat& beat) {
    Json::Value value(Json::objectValue);
    value["user"] = beat.user;
    value["name"] = beat.name;
    value["role"] = beat.role;
    value["extra"] = beat.extra;
    value["online"] = beat.online;
    return standin::compactJson(value);
}

std::optional<Heartbeat> parseHeartbeat(const RoomNames& names, const char* subject,
                                        const char* data, std::size_t length) {
    Heartbeat beat;
    // The text's own "user" and "role" are never read, so a text claiming "teacher" on a student's
    // subject still yields a student.
    for (const char* role : {"teacher", "student"}) {
        if (const auto user = senderOf(subject, names.presence + "." + role)) {
            beat.user = *user;
            beat.role = role;
        }
    }
    Json::Value value;
    if (beat.user.empty() || !standin::readJson(data, length, value) || !value.isObject())
        return std::nullopt;
    beat.name = standin::textOf(value, "name");
    beat.extra = standin::textOf(value, "extra");
    const Json::Value& online = value["online"];
    // Only an explicit false is a goodbye; a missing member, 0 or the string "false" counts as
    // online.
    beat.online = !online.isBool() || online.asBool();
    return beat;
}

PresenceTable::PresenceTable(std::string self, std::int64_t expiryMs)
    : self_(std::move(self)), expiryMs_(expiryMs) {}

PresenceTable::Change PresenceTable::heard(const Heartbeat& beat, std::int64_t nowMs) {
    if (beat.user == self_) {
        return Change::none;
    }
    const auto known = peers_.find(beat.user);
    if (!beat.online) {
        // A repeated goodbye finds nobody and so reports no second departure.
        if (known == peers_.end()) {
            return Change::none;
        }
        peers_.erase(known);
        return Change::left;
    }
    if (known != peers_.end()) {
        // The whole entry is replaced, so a new name, role or extra takes effect although the
        // result is none.
        known->second = Peer{beat, nowMs};
        return Change::none;
    }
    // Checked only for newcomers: a full table still refreshes and releases the peers it holds.
    if (peers_.size() >= maxPeers) return Change::full;
    peers_.emplace(beat.user, Peer{beat, nowMs});
    return Change::joined;
}

std::vector<Peer> PresenceTable::expire(std::int64_t nowMs) {
    std::vector<Peer> gone;
    for (auto it = peers_.begin(); it != peers_.end();) {
        // Strictly longer: with an expiry of 5000 and a last beat at 1000, the peer stays at 6000
        // and goes at 6001.
        if (nowMs - it->second.lastHeardMs > expiryMs_) {
            gone.push_back(std::move(it->second));
            it = peers_.erase(it);
        } else {
            ++it;
        }
    }
    return gone;
}

std::vector<Peer> PresenceTable::clear() {
    std::vector<Peer> gone = peers();
    peers_.clear();
    return gone;
}

std::vector<Peer> PresenceTable::peers() const {
    std::vector<Peer> all;
    all.reserve(peers_.size());
    for (const auto& peer : peers_) {
        all.push_back(peer.second);
    }
    return all;
}

bool PresenceTable::isTeacher(const std::string& user) const {
    const auto known = peers_.find(user);
    // False for ourselves as well, since heard never stores our own user.
    return known != peers_.end() && known->second.beat.role == "teacher";
}

}  // namespace natsroom
