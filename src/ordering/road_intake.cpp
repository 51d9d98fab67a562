#include "ordering/road_intake.h"

#include "core/recv_queue.h"
#include "core/signal_keys.h"
#include "core/signal_text_limit.h"
#include "host/json_codec.h"
#include "ordering/ordering_state.h"

namespace kiv {
namespace {

// The members that identify a signal; a value that is not an object has
// neither, so the road's defaults apply.
struct SignalIdentity {
    std::string senderId;
    int32_t seq = 0;
};

SignalIdentity identityOf(const Json::Value& signal, const char* defaultSender) {
    SignalIdentity identity{defaultSender, 0};
    const Json::Value& senderId = memberOf(signal, "suId");
    if (senderId.isString()) identity.senderId = senderId.asString();
    const Json::Value& seq = memberOf(signal, "seq");
    if (seq.isInt()) identity.seq = seq.asInt();
    return identity;
}

SignalMsgPtr customRecord(const std::string& text) {
    SignalMsgPtr record(new SignalMsg());
    record->msgType = "custom";
    record->content = text;
    return record;
}

}  // namespace

void RoadIntake::recvSignalRoadMsg(const std::string& text) {
    if (!signalTextFits(text.size(), kServiceRoad)) return;
    recvQueue.appendText(text);
}

void keyFromContent(SignalMsg& record, JsonReader& reader) {
    record.keyFromContent = false;
    std::unique_ptr<Json::Value> signal(new Json::Value());
    if (reader.parse(record.content, *signal, false) != 0) return;  // stays without a key
    const SignalIdentity identity = identityOf(*signal, "");
    record.signalKey = makeSignalKey(identity.senderId, identity.seq);
    record.parsed = std::move(signal);
}

void RoadIntake::recvOtherRoadMsg(const std::string& text) {
    if (!ordering.otherRoadEnabled) return;
    if (!signalTextFits(text.size(), kOtherRoad)) return;
    Json::Value signal;
    if (parseJsonText(text, signal, false) != 0) return;
    const SignalIdentity identity = identityOf(signal, "unknown");
    SignalMsgPtr record = customRecord(text);
    record->signalKey = makeSignalKey(identity.senderId, identity.seq);
    ordering.otherRoadCache.cacheOtherRoadMsg(identity.senderId, identity.seq, std::move(record));
}

}  // namespace kiv
