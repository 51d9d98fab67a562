// What the participant takes in from the other road: a datagram from any
// address, kept only when the room's key sealed it and it holds a signal
// object; its sender's address is learnt from it.
#ifndef KIV_DEMO_PARTICIPANT_DATAGRAM_INTAKE_H
#define KIV_DEMO_PARTICIPANT_DATAGRAM_INTAKE_H

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "demo/participant/datagram_seal.h"
#include "demo/participant/peer_book.h"

namespace participant {

struct TakenSignal {
    std::string text;    // the flat signal, for recvOtherRoadMsg
    std::string sender;  // "suId"; empty when it is not a text
    int seq = 0;         // "seq"; 0 when it is not a 32-bit integer
    std::int64_t time = 0;  // "t"; 0 when it is not a 64-bit integer
};

// nullopt for a datagram the key did not seal, or whose text is no JSON
// object (or nests too deep to read). Never throws. Any thread.
std::optional<TakenSignal> takeDatagram(const RoomKey& key, PeerBook& book, const char* data,
                                        std::size_t size, const sockaddr_in& source);

}  // namespace participant

#endif
