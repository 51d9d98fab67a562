/*
 * Opens a sealed datagram, reads its text as a signal and picks out sender, number and time, then
 * tells the peer book where the sender was heard.
 */
#include "demo/participant/datagram_intake.h"

#include <json/value.h>

#include "standin/json_text.h"

namespace participant {

std::optional<TakenSignal> takeDatagram(const RoomKey& key, PeerBook& book, const char* data,
                                        std::size_t size, const sockaddr_in& source) {
    std::optional<OpenedDatagram> opened = key.open(data, size);
    Json::Value signal;
    if (!opened || !standin::readJson(opened->text, signal) || !signal.isObject())
        return std::nullopt;
    TakenSignal taken;
    taken.sender = standin::textOf(signal, "suId");
    const Json::Value& seq = standin::memberOf(signal, "seq");
    taken.seq = seq.isInt() ? seq.asInt() : 0;
    const Json::Value& time = standin::memberOf(signal, "t");
    taken.time = time.isInt64() ? time.asInt64() : 0;
    taken.text = std::move(opened->text);
    // Comes after the seal and JSON checks, so a datagram that fails either leaves the book
    // unchanged. The counter goes along with the address.
    if (!taken.sender.empty()) book.heardFrom(taken.sender, source, opened->counter);
    return taken;
}

}  // namespace participant
