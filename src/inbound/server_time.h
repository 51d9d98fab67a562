// The largest signal time seen so far; it only ever rises.
#ifndef KIV_INBOUND_SERVER_TIME_H
#define KIV_INBOUND_SERVER_TIME_H

#include <atomic>
#include <cstdint>
#include <string>

namespace kiv {

class ServerTime {
public:
    // Stores time when it is strictly greater than the stored value (signed
    // comparison), in one atomic step; true when it was stored.
    bool raise(int64_t time);

    int64_t lastSignalTime() const { return lastSignalTime_.load(); }

    // Raises the time from the "mb" member of a JSON text.
    int updateLastSignalTime(const std::string& text);

private:
    // Any thread; 64-bit atomic also on 32-bit Windows.
    std::atomic<int64_t> lastSignalTime_{0};
};

}  // namespace kiv

#endif
