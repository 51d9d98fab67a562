// Where a room lives on the broker. The room id is written in hex in every
// name, so that no room id (dots, wildcards, spaces) can reach another
// room's subjects or stream. Each participant publishes on subjects that end
// in its own user id (in hex too), and whoever receives a message takes the
// sender from the subject, never from the message: the broker's publish
// permissions then decide who may speak as whom.
#ifndef KIV_STANDIN_NATS_ROOM_NAMES_H
#define KIV_STANDIN_NATS_ROOM_NAMES_H

#include <cstddef>
#include <optional>
#include <string>

namespace natsroom {

// Longer room or user ids are refused: the names below must stay within the
// broker's limits.
constexpr std::size_t kMaxRoomIdLength = 100;
constexpr std::size_t kMaxUserIdLength = 100;

inline std::string hexOf(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(text.size() * 2);
    for (const unsigned char c : text) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 0x0f]);
    }
    return hex;
}

// The text a lower-case hex token stands for; nullopt for anything else
// (odd length, other characters, empty).
inline std::optional<std::string> textOfHex(const std::string& hex) {
    if (hex.empty() || hex.size() % 2 != 0 || hex.size() > 2 * kMaxUserIdLength) return std::nullopt;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string text;
    text.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]);
        const int low = digit(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        text.push_back(static_cast<char>(high * 16 + low));
    }
    return text;
}

struct RoomNames {
    std::string stream;    // the room's stored signals
    std::string signals;   // subject prefix of the custom signals (stored)
    std::string notes;     // of interaction requests and teacher notices (not stored)
    std::string presence;  // of the participants' heartbeats (not stored)

    // What a sender publishes on.
    std::string signalSubject(const std::string& user) const { return signals + "." + hexOf(user); }
    std::string noteSubject(const std::string& user) const { return notes + "." + hexOf(user); }
    // The role is part of the subject, so that the broker's permissions,
    // not the heartbeat, say who is a teacher.
    std::string presenceSubject(const std::string& role, const std::string& user) const {
        return presence + "." + role + "." + hexOf(user);
    }
    // What a receiver subscribes to.
    std::string allSignals() const { return signals + ".*"; }
    std::string allNotes() const { return notes + ".*"; }
    std::string allPresence() const { return presence + ".*.*"; }
};

inline RoomNames roomNames(const std::string& roomId) {
    const std::string hex = hexOf(roomId);
    const std::string prefix = "kiv." + hex + ".";
    return RoomNames{"KIV_" + hex, prefix + "sig", prefix + "note", prefix + "presence"};
}

// The sender a subject names: the user of prefix.<user in hex>; nullopt for
// any other subject.
inline std::optional<std::string> senderOf(const char* subject, const std::string& prefix) {
    if (!subject) return std::nullopt;
    const std::string text(subject);
    if (text.size() <= prefix.size() + 1 || text.compare(0, prefix.size(), prefix) != 0 ||
        text[prefix.size()] != '.')
        return std::nullopt;
    return textOfHex(text.substr(prefix.size() + 1));
}

// The roles a presence subject may carry; any other is read as a student.
inline const char* roleToken(const std::string& role) {
    return role == "teacher" ? "teacher" : "student";
}

}  // namespace natsroom

#endif  // KIV_STANDIN_NATS_ROOM_NAMES_H
