#include "signal_mapping.h"

#include <json/reader.h>
#include <json/value.h>

#include <memory>

#include "json_text.h"

namespace natsroom {
namespace {

bool parse(const char* begin, const char* end, Json::Value& value) {
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    return reader->parse(begin, end, &value, nullptr);
}

bool parseText(const char* text, Json::Value& value) {
    const std::string copy = text ? text : "";
    return parse(copy.data(), copy.data() + copy.size(), value);
}

}  // namespace

std::optional<std::string> storedSignalText(const std::string& sender, std::int64_t seq,
                                            const char* base, const char* body) {
    Json::Value signal;
    Json::Value actions;
    if (!parseText(base, signal) || !signal.isObject() || !parseText(body, actions) ||
        !actions.isArray()) {
        return std::nullopt;
    }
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

std::optional<PushedSignal> pushedSignal(const char* data, std::size_t length,
                                         std::int64_t storedMs) {
    Json::Value signal;
    if (!data || !parse(data, data + length, signal) || !signal.isObject()) {
        return std::nullopt;
    }
    signal["t"] = static_cast<Json::Int64>(storedMs);
    PushedSignal pushed;
    const Json::Value& sender = signal["suId"];
    pushed.sender = sender.isString() ? sender.asString() : std::string();
    const Json::Value& seq = signal["seq"];
    pushed.seq = seq.isInt64() ? seq.asInt64() : 0;
    pushed.text = standin::compactJson(signal);
    return pushed;
}

}  // namespace natsroom
