#include "ordering/road_intake.h"

#include <atomic>

#include "base/entry_guard.h"
#include "core/json_codec.h"
#include "core/recv_queue.h"
#include "core/server_time.h"
#include "core/signal_keys.h"
#include "core/signal_text_limit.h"
#include "ordering/ordering_state.h"

namespace kiv {
namespace {

// The intake that the service's receive routine feeds; the routine gets
// nothing but the text.
std::atomic<RoadIntake*> activeIntake{nullptr};

// The roads as the size limit's log line names them.
const char* const kServiceRoad = "the service road";
const char* const kOtherRoad = "the other road";

// A text the road may take: not null, and within the size limit, read no
// further than one byte past it; its length in length.
bool roadTextFits(const char* text, const char* road, size_t& length) {
    return text != nullptr && signalTextFits(text, road, length);
}

// The members that identify a signal; a value that is not an object has
// neither, so the road's defaults apply. The sender points into the signal
// or at the default.
struct SignalIdentity {
    std::string_view senderId;
    int32_t seq = 0;
};

SignalIdentity identityOf(const SignalMembers& members, const char* defaultSender) {
    SignalIdentity identity{defaultSender, 0};
    const char* begin = nullptr;
    const char* end = nullptr;
    if (members.senderId->isString() && members.senderId->getString(&begin, &end))
        identity.senderId = std::string_view(begin, static_cast<size_t>(end - begin));
    if (members.seq->isInt()) identity.seq = members.seq->asInt();
    return identity;
}

SignalMsgPtr customRecord(const std::string& text) {
    SignalMsgPtr record(new SignalMsg());
    record->msgType = "custom";
    record->content = text;
    return record;
}

}  // namespace

RoadIntake::RoadIntake(RecvQueue& recvQueue, OrderingState& ordering)
    : recvQueue(recvQueue), ordering(ordering) {
    activeIntake.store(this);
}

RoadIntake::~RoadIntake() {
    RoadIntake* self = this;
    activeIntake.compare_exchange_strong(self, nullptr);
}

void SIGNAL_CALL onServiceSignal(const char* signalJson) {
    runGuarded("onReceiveSignal", [signalJson] {
        faultPoint(FaultStep::serviceSignal);
        RoadIntake* intake = activeIntake.load();
        if (intake != nullptr) intake->recvSignalRoadMsg(signalJson);
    });
}

void RoadIntake::recvSignalRoadMsg(const char* text) {
    size_t length = 0;
    if (!roadTextFits(text, kServiceRoad, length)) return;
    recvQueue.appendText(std::string(text, length));
}

bool parseContent(SignalMsg& record, JsonReader& reader) {
    std::unique_ptr<ParsedSignal> signal(new ParsedSignal());
    if (reader.parse(record.content, signal->value, false) != 0) return false;
    signal->readMembers();
    record.parsed = std::move(signal);
    return true;
}

void keyFromContent(SignalMsg& record, JsonReader& reader) {
    record.keyFromContent = false;
    if (!parseContent(record, reader)) return;  // stays without a key
    const SignalIdentity identity = identityOf(record.parsed->members, "");
    record.signalKey = makeSignalKey(identity.senderId, identity.seq);
}

void RoadIntake::recvOtherRoadMsg(const char* text) {
    size_t length = 0;
    if (!roadTextFits(text, kOtherRoad, length)) return;
    if (!ordering.otherRoadEnabled) return;
    const std::string content(text, length);
    Json::Value signal;
    if (parseJsonText(content, signal, false) != 0) return;
    const SignalMembers members = signalMembersOf(signal);
    const SignalIdentity identity = identityOf(members, "unknown");
    SignalMsgPtr record = customRecord(content);
    record->signalKey = makeSignalKey(identity.senderId, identity.seq);
    record->otherRoadCopy = true;
    readSignalTime(*members.time, record->signalTime);
    ordering.otherRoadCache.cacheOtherRoadMsg(std::string(identity.senderId), identity.seq,
                                              std::move(record));
}

}  // namespace kiv
