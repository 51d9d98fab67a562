#include "standin/room/signal_texts.h"

#include <json/value.h>

#include "standin/room/room_json.h"

namespace standin {
namespace room {

namespace {

constexpr const char* kVersion = "1.0.0";

// The one action of a signal. Every action carries a text and a version;
// the library takes a receipt id from the first action only.
Json::Value actionOf(const SignalFields& fields) {
    Json::Value action(Json::objectValue);
    action["text"] = fields.text;
    action["kivVersion"] = kVersion;
    if (!fields.receiptId.empty()) {
        action["kivReceiptId"] = fields.receiptId;
    }
    return action;
}

}  // namespace

std::string signalText(const SignalFields& fields) {
    Json::Value signal(Json::objectValue);
    signal["suId"] = fields.sender;
    signal["seq"] = fields.seq;
    Json::Value receivers(Json::arrayValue);
    for (const std::string& receiver : fields.receivers) {
        receivers.append(receiver);
    }
    signal["ruIds"] = receivers;
    signal["stype"] = fields.stype;
    signal["t"] = static_cast<Json::Int64>(fields.t);
    Json::Value actions(Json::arrayValue);
    actions.append(actionOf(fields));
    signal["actns"] = actions;
    return compactJson(signal);
}

std::string signalKey(const std::string& sender, int seq) {
    return sender + "_" + std::to_string(seq);
}

}  // namespace room
}  // namespace standin
