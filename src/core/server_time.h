// The largest signal time seen so far; it only ever rises.
#ifndef KIV_CORE_SERVER_TIME_H
#define KIV_CORE_SERVER_TIME_H

#include <json/json.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace kiv {

// A usable signal time: a non-negative integer that fits 64 bits (also an
// integral number in [0, 2^64)), read as a signed 64-bit value.
bool readSignalTime(const Json::Value& t, int64_t& time);

// a + b, held at the ends of the 64-bit range: a signal time comes from the
// network and may be any value up to 2^63 - 1, so a margin or an elapsed
// time added to it must not wrap.
inline int64_t addToSignalTime(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? INT64_MAX : INT64_MIN;
}

class ServerTime {
public:
    // Stores time when it is strictly greater than the stored value (signed
    // comparison), in one atomic step; true when it was stored. Any thread.
    bool raise(int64_t time);

    int64_t lastSignalTime() const { return lastSignalTime_.load(); }

    // Raises the time to "t" of the signal held as text in member "mb" of
    // the JSON text. Anything else in any other form changes nothing.
    // Returns 0.
    int updateLastSignalTime(const std::string& text);

private:
    // Any thread; 64-bit atomic also on 32-bit Windows.
    std::atomic<int64_t> lastSignalTime_{0};
};

}  // namespace kiv

#endif
