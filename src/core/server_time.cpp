#include "core/server_time.h"

#include "core/json_codec.h"

namespace kiv {

bool readSignalTime(const Json::Value& t, int64_t& time) {
    if (!t.isUInt64()) return false;
    // Times of 2^63 and beyond read as negative and so never raise anything.
    time = static_cast<int64_t>(t.asUInt64());
    return true;
}

bool ServerTime::raise(int64_t time) {
    int64_t stored = lastSignalTime_.load();
    while (time > stored) {
        if (lastSignalTime_.compare_exchange_weak(stored, time)) return true;
    }
    return false;
}

int ServerTime::updateLastSignalTime(const std::string& text) {
    Json::Value outer;
    if (parseJsonText(text, outer, false) != 0) return 0;
    const Json::Value& mb = memberOf(outer, "mb");
    if (!mb.isString()) return 0;
    // An "mb" text that is not valid JSON counts for nothing, not even a
    // "t" read before the error.
    Json::Value signal;
    if (parseJsonText(mb.asString(), signal, false) != 0) return 0;
    int64_t time = 0;
    if (readSignalTime(memberOf(signal, "t"), time)) raise(time);
    return 0;
}

}  // namespace kiv
