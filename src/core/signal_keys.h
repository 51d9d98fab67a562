// Signal keys: sender id + "_" + sequence number, the identity of a custom
// signal for ordering and de-duplication.
#ifndef KIV_CORE_SIGNAL_KEYS_H
#define KIV_CORE_SIGNAL_KEYS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

std::string makeSignalKey(std::string_view senderId, int32_t seq);

// A key of exactly two pieces, as splitString(key, "_") gives them: the
// sender and the number read like atol (0 when it is no number). False for
// a key of any other number of pieces. Costs no allocation but the sender's.
bool splitSignalKey(const std::string& key, std::string& sender, int32_t& seq);

// The pieces between separators: "a_b" gives a, b; "_5" gives "", 5;
// "a__b" gives a, "", b; "a_" gives a alone; "" gives nothing.
std::vector<std::string> splitString(const std::string& text, const std::string& separator);

}  // namespace kiv

#endif
