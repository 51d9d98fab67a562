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
