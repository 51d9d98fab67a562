/*
 * Builds the JSON text that RoomService::send stores and rebuilds the text that
 * RoomService::onSignal hands on. Both directions parse first and answer nullopt on unusable
 * input, then overwrite the members the service decides, so a sender cannot choose them. No state
 * is kept between calls.
 */
#include "standin/nats/signal_mapping.h"

#include <json/value.h>

#include <cstring>

#include "standin/json_text.h"

namespace natsroom {
namespace {

bool readText(const char* text, Json::Value& value) {
    return text && standin::readJson(text, std::strlen(text), value);
}

}  // namespace

std::optional<std::string> storedSignalText(const std::string& sender, std::int64_t seq,
                                            const char* base, const char* body) {
    Json::Value signal;
    Json::Value actions;
    if (!readText(base, signal) || !signal.isObject() || !readText(body, actions) ||
        !actions.isArray()) {
        return std::nullopt;
    }
    // This must be a copy, since the member is removed on the next line. A missing member reads as
    // null, which is no array and so ends up as [].
    const Json::Value receivers = signal["receiverUserIds"];
    signal.removeMember("receiverUserIds");
    signal["suId"] = sender;
    signal["seq"] = static_cast<Json::Int64>(seq);
    signal["ruIds"] = receivers.isArray() ? receivers : Json::Value(Json::arrayValue);
    signal["actns"] = actions;
    // A "t" of the sender's own is not the service's time.
    signal.removeMember("t");
    return standin::compactJson(signal);
}

std::optional<PushedSignal> pushedSignal(const std::string& sender, const char* data,
                                         std::size_t length, std::int64_t storedMs) {
    Json::Value signal;
    if (!standin::readJson(data, length, signal) || !signal.isObject()) return std::nullopt;
    signal["suId"] = sender;
    signal["t"] = static_cast<Json::Int64>(storedMs);
    PushedSignal pushed;
    pushed.sender = sender;
    const Json::Value& seq = signal["seq"];
    // The type is checked first because asInt64 throws on values it cannot convert, such as an
    // object.
    pushed.seq = seq.isInt64() ? seq.asInt64() : 0;
    pushed.text = standin::compactJson(signal);
    return pushed;
}

}  // namespace natsroom
