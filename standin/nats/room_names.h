// Where a room lives on the broker. The room id is written in hex in every
// name, so that no room id (dots, wildcards, spaces) can reach another
// room's subjects or stream.
#ifndef KIV_STANDIN_NATS_ROOM_NAMES_H
#define KIV_STANDIN_NATS_ROOM_NAMES_H

#include <cstddef>
#include <string>

namespace natsroom {

// Longer room ids are refused: the names below must stay within the
// broker's limits.
constexpr std::size_t kMaxRoomIdLength = 100;

struct RoomNames {
    std::string stream;    // the room's stored signals
    std::string signals;   // subject of the custom signals (stored)
    std::string notes;     // interaction requests and teacher notices (not stored)
    std::string presence;  // heartbeats of the participants (not stored)
};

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

inline RoomNames roomNames(const std::string& roomId) {
    const std::string hex = hexOf(roomId);
    const std::string prefix = "kiv." + hex + ".";
    return RoomNames{"KIV_" + hex, prefix + "sig", prefix + "note", prefix + "presence"};
}

}  // namespace natsroom

#endif  // KIV_STANDIN_NATS_ROOM_NAMES_H
