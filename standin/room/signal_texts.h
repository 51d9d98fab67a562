// The texts of the signals participants send, in the form the library reads
// from the service: one flat JSON object per signal.
#ifndef KIV_STANDIN_ROOM_SIGNAL_TEXTS_H
#define KIV_STANDIN_ROOM_SIGNAL_TEXTS_H

#include <cstdint>
#include <string>
#include <vector>

namespace standin {
namespace room {

struct SignalFields {
    std::string sender;
    int seq = 0;
    std::vector<std::string> receivers;  // empty: the whole room
    int stype = 0;
    std::int64_t t = 0;
    // A receipt request on a custom signal, or the request a receipt
    // answers; empty for neither.
    std::string receiptId;
    std::string text;
};

std::string signalText(const SignalFields& fields);

// sender + "_" + seq, how the ledger and the host name a signal.
std::string signalKey(const std::string& sender, int seq);

}  // namespace room
}  // namespace standin

#endif  // KIV_STANDIN_ROOM_SIGNAL_TEXTS_H
