#include "outbound/custom_signal_sender.h"

#include <atomic>
#include <memory>

#include "base/entry_guard.h"
#include "base/kiv_log.h"
#include "core/json_codec.h"
#include "host/host_callbacks.h"
#include "outbound/guid_text.h"
#include "outbound/receipt_msg_manager.h"
#include "platform/platform.h"

namespace kiv {
namespace {

const char* const kInnerMsgType = "signal_msgtype_inner";

// The sender that completions reach; completions carry only a token.
std::atomic<CustomSignalSender*> activeSender{nullptr};

bool actionsCanTakeMembers(const Json::Value& actions) {
    for (const Json::Value& action : actions) {
        if (!action.isObject() && !action.isNull()) return false;
    }
    return true;
}

// The record of a send that asks for a receipt, tracked before either road
// carries the signal: withdrawn on every way out of the send but its
// acceptance by the service, a thrown one included, so that a send that
// returns "not sent" is neither resent nor reported.
class TrackedUntilAccepted {
public:
    TrackedUntilAccepted(ReceiptMsgManager& receipts, uint64_t trackingNumber)
        : receipts(receipts), trackingNumber(trackingNumber) {}
    ~TrackedUntilAccepted() {
        if (trackingNumber != 0) receipts.withdrawReceipt(trackingNumber);
    }
    TrackedUntilAccepted(const TrackedUntilAccepted&) = delete;
    TrackedUntilAccepted& operator=(const TrackedUntilAccepted&) = delete;

    void accepted() { trackingNumber = 0; }

private:
    ReceiptMsgManager& receipts;
    uint64_t trackingNumber;  // 0 when nothing is to be withdrawn
};

}  // namespace

CustomSignalSender::CustomSignalSender(const SignalConfig& config, const bool& otherRoadEnabled,
                                       ReceiptMsgManager& receipts, void* outContext)
    : config(config), otherRoadEnabled(otherRoadEnabled), receipts(receipts),
      outContext(outContext) {
    activeSender.store(this);
}

CustomSignalSender::~CustomSignalSender() { activeSender.store(nullptr); }

int CustomSignalSender::sendCustomMsg(const std::string& base, const std::string& body,
                                      const std::string& msgType, const std::string& method,
                                      bool withReceipt, int sendMode) {
    // Each text is parsed once and the body written once; the other road's
    // envelope is put together from the texts written.
    SendParts parts;
    if (completeBody(body, base, parts) != kSent) return kNotSent;

    std::string receiptId;
    const bool receiptAdded =
        config.useReceipt.load() && withReceipt && addReceiptId(parts, receiptId);
    const std::string bodyText = toJsonText(parts.actions);

    SignalMsgPtr context(new SignalMsg());
    context->msgType = msgType.empty() ? "signal_msgtype_out" : msgType;
    context->method = method.empty() ? "sendCustomMsgCallback" : method;
    context->base = base;
    context->content = bodyText;

    // Tracked before either road carries it: the receiver may answer before
    // the service call returns, and its answer must find the record.
    uint64_t trackingNumber = 0;
    if (receiptAdded) {
        std::unique_ptr<ReceiptRecord> record(new ReceiptRecord());
        record->receiptId = receiptId;
        record->base = base;
        record->body = bodyText;
        record->sendMode = sendMode;
        record->lastSendTime = platform::localTimeMs();
        trackingNumber = receipts.addPendingReceipt(record.release());
    }
    TrackedUntilAccepted tracking(receipts, trackingNumber);

    // The other road's copy is made before the service has the signal, so
    // that a copy that cannot be made leaves the send not sent; only its
    // number is stamped in after.
    const bool otherRoad = otherRoadEnabled && sendMode == 1;
    std::string copyTail;
    if (otherRoad) {
        faultPoint(FaultStep::otherRoadSend);
        copyTail = ",\"body\":{\"actions\":" + bodyText + "}}";
    }

    const uintptr_t token = holdContext(std::move(context));
    const bool stamp = otherRoad && parts.baseParsed && memberOf(parts.base, "seq").isNull();
    bool accepted = false;
    {
        // The number the service gives this send is its number plus one
        // only while no other send reaches the service in between: the
        // stamp and the call are one step. Only the two service calls run
        // under the lock: nothing here logs or calls the host.
        RecursiveMutexLock lock(sendStepMutex);
        accepted = stampAndSend(parts, stamp, bodyText, base, token, sendMode);
    }
    if (stamp) KIV_LOG(kLogInfo, "check seq.base=" << base);
    if (!accepted) {
        // No other-road copy: its number is the one the service gives the
        // next send, whose copies a receiver would then drop as repeats.
        releaseContext(token);  // unless the service's completion already took it
        KIV_LOG(kLogError, "sendCustomMsg failed: msgKey=" << ",base=" << base
                                                           << ",body=" << bodyText);
        return kNotSent;
    }
    tracking.accepted();
    // The other road carries the receipt id as well. Its copy is the one
    // handed on when a gap ends at this signal, and a receiver that never
    // saw the id neither answers nor remembers it: the sender resends and
    // the receiver's host gets the signal a second time. The signal is on
    // its way: neither this nor a line that cannot be built makes the send
    // "not sent".
    try {
        if (otherRoad) sendOtherRoad(parts, copyTail);
        KIV_LOG(kLogInfo, "sendCustomMsg msgKey=" << ",base=" << base << ",body=" << bodyText);
    } catch (...) {
    }
    return kSent;
}

int CustomSignalSender::completeBody(const std::string& body, const std::string& base,
                                     SendParts& parts) {
    Json::Value& actions = parts.actions;
    if (parseJsonText(body.empty() ? "[{}]" : body, actions, false) != 0) {
        KIV_LOG(kLogError, "sendCustomMsgBySignal,json parse failed;");
        return kNotSent;
    }
    if (!actions.isArray()) {
        KIV_LOG(kLogError, "sendCustomMsgBySignal,msg is not array;");
        return kNotSent;
    }
    if (!actionsCanTakeMembers(actions)) {
        KIV_LOG(kLogError, "sendCustomMsgBySignal,action is not object;");
        return kNotSent;
    }
    // A base must take members when it parses: an object. A text that does
    // not parse at all is passed on as it is.
    parts.baseParsed = parseJsonText(base, parts.base, false) == 0;
    if (parts.baseParsed && !parts.base.isObject()) {
        KIV_LOG(kLogError, "sendCustomMsgBySignal,base is not object;");
        return kNotSent;
    }
    const Json::Value version(*config.version.load());
    for (Json::Value& action : actions) action["kivVersion"] = version;
    return kSent;
}

void CustomSignalSender::sendOtherRoad(const SendParts& parts, const std::string& copyTail) {
    // The base as far as it parsed (a base that does not parse is passed on
    // as the reader left it, without a sequence number), as
    // {"base":...,"body":{"actions":...}}, exactly as the compact writer
    // writes it whole, without writing the actions a second time.
    const std::string text = "{\"base\":" + toJsonText(parts.base) + copyTail;
    callOutMethod("av_sendcustomMsg", reinterpret_cast<intptr_t>(text.c_str()), nullptr,
                  outContext);
}

bool CustomSignalSender::stampAndSend(SendParts& parts, bool stamp, const std::string& bodyText,
                                      const std::string& base, uintptr_t token, int sendMode) {
    if (stamp) {
        // Wraps at INT64_MAX like the service's own 64-bit counter would,
        // instead of overflowing.
        const uint64_t next = static_cast<uint64_t>(Signal_GetSignalSeq()) + 1u;
        parts.base["seq"] = static_cast<Json::Int64>(next);
    }
    return Signal_SendCustomSignal(bodyText.c_str(), base.c_str(), onCustomSignalSent,
                                   reinterpret_cast<void*>(token), sendMode);
}

uintptr_t CustomSignalSender::holdContext(SignalMsgPtr context) {
    MutexLock lock(contextMutex);
    const uintptr_t token = nextToken++;
    if (nextToken == 0) nextToken = 1;  // 0 stays the null context
    pendingContexts.emplace(token, std::move(context));
    return token;
}

SignalMsgPtr CustomSignalSender::releaseContext(uintptr_t token) {
    MutexLock lock(contextMutex);
    const auto found = pendingContexts.find(token);
    if (found == pendingContexts.end()) return nullptr;
    SignalMsgPtr context = std::move(found->second);
    pendingContexts.erase(found);
    return context;
}

void CustomSignalSender::completeSend(int code, const char* msg, uintptr_t token) {
    const SignalMsgPtr context = releaseContext(token);
    if (context == nullptr || context->msgType != kInnerMsgType) return;
    faultPoint(FaultStep::completion);
    Json::Value payload(Json::objectValue);
    payload["method"] = context->method;
    payload["code"] = code;
    payload["msg"] = msg != nullptr ? msg : "nullptr";
    payload["jsonStr"] = "{}";
    raiseEvent(context->msgType.c_str(), toJsonText(payload));
}

size_t CustomSignalSender::outstandingSends() {
    MutexLock lock(contextMutex);
    return pendingContexts.size();
}

bool addReceiptId(SendParts& parts, std::string& receiptId) {
    if (!parts.baseParsed) return false;
    const Json::Value& receivers = memberOf(parts.base, "receiverUserIds");
    if (!receivers.isArray() || receivers.size() != 1) return false;
    Json::Value& actions = parts.actions;
    if (actions.empty()) actions.append(Json::Value(Json::objectValue));
    // Every action is an object by now: completeBody made each one take the
    // version.
    receiptId = makeGuidText();
    actions[0]["kivReceiptId"] = receiptId;
    return true;
}

void SIGNAL_CALL onCustomSignalSent(int code, const char* msg, const char*, void* context) {
    if (context == nullptr) return;
    runGuarded("onCustomSignalSent", [&] {
        CustomSignalSender* sender = activeSender.load();
        if (sender != nullptr) sender->completeSend(code, msg, reinterpret_cast<uintptr_t>(context));
    });
}

}  // namespace kiv
