// The other road's datagrams, sealed with the room's key: whoever holds the
// key is of the room, whatever address a datagram comes from. A sealed
// datagram is "KIV1", a sender's counter (8 bytes, big-endian), the
// HMAC-SHA256 of the key over the magic, the counter and the text (32
// bytes), then the text. The counter only grows at a sender, so that a
// receiver can tell a datagram newer than the last it learnt an address
// from; a copy replayed from elsewhere teaches nothing.
//
// Threads: a RoomKey is read-only once made; any thread may seal and open.
#ifndef KIV_DEMO_PARTICIPANT_DATAGRAM_SEAL_H
#define KIV_DEMO_PARTICIPANT_DATAGRAM_SEAL_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace participant {

struct OpenedDatagram {
    std::uint64_t counter = 0;
    std::string text;
};

class RoomKey {
public:
    // Shorter keys are refused: they would be guessed.
    static constexpr std::size_t minBytes = 16;

    // REQUIRES: key.size() >= minBytes.
    explicit RoomKey(std::string key) : key_(std::move(key)) {}

    // KIV_ROOM_KEY_FILE (the first line of that file) or KIV_ROOM_KEY;
    // nullopt with error set when neither holds a key of minBytes.
    static std::optional<RoomKey> fromEnvironment(std::string& error);

    std::string seal(std::uint64_t counter, const std::string& text) const;
    // nullopt for anything this key did not seal.
    std::optional<OpenedDatagram> open(const char* data, std::size_t size) const;

private:
    std::string mac(const char* head, std::size_t headSize, const char* text,
                    std::size_t textSize) const;

    std::string key_;
};

}  // namespace participant

#endif
