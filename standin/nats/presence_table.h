// Who else is in the room, as their heartbeats tell. Every participant
// announces itself on the room's presence subject about once a second and
// says goodbye when it leaves; one that stays silent past the expiry has
// left (it crashed, or its connection is down). Not thread-safe on its own:
// the room service owns it under its mutex.
#ifndef KIV_STANDIN_NATS_PRESENCE_TABLE_H
#define KIV_STANDIN_NATS_PRESENCE_TABLE_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "standin/nats/room_names.h"

namespace natsroom {

struct Heartbeat {
    std::string user;
    std::string name;
    std::string role;   // "teacher" or "student"
    std::string extra;  // a JSON text the participant's host attached (its other-road address)
    bool online = true; // false: goodbye
};

std::string heartbeatText(const Heartbeat& beat);
// The heartbeat that came on `subject`: its user and role are the ones the
// subject names, whatever the text says. nullopt for a subject of no
// participant, or a text that is no JSON object.
std::optional<Heartbeat> parseHeartbeat(const RoomNames& names, const char* subject,
                                        const char* data, std::size_t length);

struct Peer {
    Heartbeat beat;
    std::int64_t lastHeardMs = 0;
};

class PresenceTable {
public:
    // full: a new participant while maxPeers others are present, ignored.
    enum class Change { none, joined, left, full };

    // More than a classroom holds; what a flood of invented participants
    // can make the table and every list of the room cost.
    static constexpr std::size_t maxPeers = 1000;

    // REQUIRES: expiryMs > 0.
    PresenceTable(std::string self, std::int64_t expiryMs);

    // Our own heartbeats come back from the broker and change nothing.
    // O(log n) in the number present.
    Change heard(const Heartbeat& beat, std::int64_t nowMs);
    // The peers silent for longer than the expiry, removed.
    std::vector<Peer> expire(std::int64_t nowMs);
    // Everyone leaves at once (our own connection went away).
    std::vector<Peer> clear();

    std::vector<Peer> peers() const;
    // The participants online, ourselves included.
    int liveNumber() const { return static_cast<int>(peers_.size()) + 1; }
    bool isTeacher(const std::string& user) const;

private:
    const std::string self_;
    const std::int64_t expiryMs_;
    std::map<std::string, Peer> peers_;
};

}  // namespace natsroom

#endif  // KIV_STANDIN_NATS_PRESENCE_TABLE_H
