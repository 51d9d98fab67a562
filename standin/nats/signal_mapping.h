// The custom signal between the library and the broker. A sender stores it
// flat, as receivers read it ("suId", "seq", "ruIds", "stype", "actns" and
// the base's other members); on the way out "suId" is set to the sender
// the subject names, and the service's time "t" is added from the broker's
// stored time, so that a signal pushed live and the same signal listed by
// a history query carry the same "t".
#ifndef KIV_STANDIN_NATS_SIGNAL_MAPPING_H
#define KIV_STANDIN_NATS_SIGNAL_MAPPING_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace natsroom {

// The text to store for a send, or nullopt when the base is not a JSON
// object or the body not a JSON array (null texts count as empty, which is
// neither). "ruIds" is the base's "receiverUserIds" when that is an array,
// else [] (the whole room); "stype" is copied when present.
std::optional<std::string> storedSignalText(const std::string& sender, std::int64_t seq,
                                            const char* base, const char* body);

struct PushedSignal {
    std::string sender;     // "suId": who published it
    std::int64_t seq = 0;   // "seq"; 0 when it is not an integer
    std::string text;       // the stored text with "suId" and "t" set
};

// The stored text with "suId" = sender and "t" = storedMs; nullopt for
// anything but a JSON object, or one nested too deep to read (a room's
// subjects are open to whoever the broker lets publish there).
std::optional<PushedSignal> pushedSignal(const std::string& sender, const char* data,
                                         std::size_t length, std::int64_t storedMs);

}  // namespace natsroom

#endif  // KIV_STANDIN_NATS_SIGNAL_MAPPING_H
