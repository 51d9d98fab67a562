#include "inbound/signal_processing.h"

#include "core/server_time.h"
#include "core/signal_config.h"
#include "host/host_callbacks.h"
#include "host/json_codec.h"
#include "host/kiv_log.h"
#include "inbound/decimal_text.h"
#include "outbound/custom_signal_sender.h"
#include "outbound/receipt_msg_manager.h"

namespace kiv {
namespace {

constexpr int kPlainSignal = 0;
constexpr int kUnhandledSignal = 2007;
constexpr int kRemoteControlRequest = 5009;
constexpr int kRemoteControlReply = 5010;
constexpr int kReceipt = 5012;

constexpr int kVersionEqual = 100;
constexpr int kMajorDiffers = 101;
constexpr int kMinorDiffers = 102;
constexpr int kThirdDiffers = 103;
constexpr int kVersionUnknown = 104;

// The class-control events by subtype.
const char* classControlEvent(int subtype) {
    switch (subtype) {
        case 5001: return "signal_remoteStartClassCallback";
        case 5002: return "signal_remotePauseClassCallback";
        case 5003: return "signal_remoteEndClassCallback";
        case 5004: return "signal_remoteResumeClassCallback";
        case 5011: return "signal_remoteCancelClassCallback";
        default: return nullptr;
    }
}

// An integer in int range, or the leading decimal digits of a text; 0 for
// anything else.
int subtypeOf(const Json::Value& signal) {
    const Json::Value& stype = memberOf(signal, "stype");
    if (stype.isInt()) return stype.asInt();
    if (stype.isString()) return leadingDecimal(stype.asString());
    return kPlainSignal;
}

// The receipt id of the first action, when it is a text.
bool receiptIdOf(const Json::Value& actions, std::string& receiptId) {
    if (!actions.isArray() || actions.empty()) return false;
    const Json::Value& id = memberOf(actions[0], "kivReceiptId");
    if (!id.isString()) return false;
    receiptId = id.asString();
    return true;
}

}  // namespace

bool ReceivedSignalProcessor::onSelfDealRecvMsg(const std::string& text) {
    Json::Value signal;
    if (reader.parse(text, signal, false) != 0) {
        KIV_LOG(kLogInfo, "onReceiveSignalCallback: jsonString is not valid.");
        return true;
    }
    return onSelfDealParsed(signal);
}

bool ReceivedSignalProcessor::onSelfDealParsed(const Json::Value& signal) {
    if (!isMsgToCurUser(signal)) {
        KIV_LOG(kLogInfo, "onSelfDealRecvMsg msg is not to curuser.");
        return true;
    }
    const int subtype = subtypeOf(signal);
    if (!hasMember(signal, "av")) {
        int64_t time = 0;
        if (readSignalTime(memberOf(signal, "t"), time)) {
            serverTime.raise(time);
        } else {
            KIV_LOG(kLogError, "onReceiveSignal get timestamp failed.");
        }
    }
    if (subtype == kPlainSignal || subtype == kUnhandledSignal) return false;
    if (const char* event = classControlEvent(subtype)) {
        raiseEvent(event, "");
        if (subtype == 5002) {
            KIV_LOG(kLogInfo, subtype);
        } else {
            KIV_LOG(kLogInfo, event);
        }
        return true;
    }
    const Json::Value& actions = memberOf(signal, "actns");
    if (actions.isArray() && !actions.empty()) {
        reportVersions(actions);
        std::string receiptId;
        if (receiptIdOf(actions, receiptId) && handleReceipt(signal, subtype, receiptId))
            return true;
    }
    if (subtype == kRemoteControlReply)
        return relayRemoteControl(signal, "signal_remoteControlReplyCallback",
                                  "remoteControlReplyCallback:");
    if (subtype == kRemoteControlRequest)
        return relayRemoteControl(signal, "signal_remoteControlRequestCallback",
                                  "remoteControlRequestCallback:");
    return false;
}

bool ReceivedSignalProcessor::mayRaiseOrSend(const Json::Value& signal) {
    // Mirrors onSelfDealParsed: these two subtypes return before the class
    // and remote control, the version check and the receipt step.
    const int subtype = subtypeOf(signal);
    return subtype != kPlainSignal && subtype != kUnhandledSignal;
}

void ReceivedSignalProcessor::reportVersions(const Json::Value& actions) {
    // One payload for every event: setting its code again allocates nothing.
    Json::Value& code = versionPayload["code"];
    for (const Json::Value& action : actions) {
        // A version that is not a text cannot be compared.
        const Json::Value& version = memberOf(action, "kivVersion");
        code = version.isString()
                   ? compareComponents(ownVersionComponents(), version.asString())
                   : kVersionUnknown;
        raiseEvent("OnVersionCheckErrorMsg", toJsonText(versionPayload));
    }
}

void ReceivedSignalProcessor::holdReceiptAges() { receipts.holdReceivedAges(); }

void ReceivedSignalProcessor::resumeReceiptAges(int64_t byMs) { receipts.resumeReceivedAges(byMs); }

bool ReceivedSignalProcessor::handleReceipt(const Json::Value& signal, int subtype,
                                            const std::string& receiptId) {
    if (subtype == kReceipt) {
        receipts.ackReceipt(receiptId);
        return true;
    }
    answerReceipt(memberOf(signal, "suId"), receiptId);
    return receipts.isReceiptRepeated(receiptId);
}

void ReceivedSignalProcessor::answerReceipt(const Json::Value& senderId,
                                            const std::string& receiptId) {
    if (!senderId.isString()) {
        KIV_LOG(kLogError, "onReceiveSignalCallback:suId is not string.");
        return;
    }
    Json::Value base(Json::objectValue);
    base["stype"] = kReceipt;
    base["receiverUserIds"].append(senderId);
    Json::Value answer(Json::objectValue);
    answer["kivReceiptId"] = receiptId;
    Json::Value body(Json::arrayValue);
    body.append(answer);
    sender.sendCustomMsg(toJsonText(base), toJsonText(body), "out", "", false, 1);
}

bool ReceivedSignalProcessor::relayRemoteControl(const Json::Value& signal, const char* event,
                                                 const char* logText) {
    const Json::Value& actions = memberOf(signal, "actns");
    if (!actions.isArray()) return true;
    // The first action, or an empty object when there is none or it cannot
    // take members.
    Json::Value payload(Json::objectValue);
    if (!actions.empty() && actions[0].isObject()) payload = actions[0];
    payload["userId"] = memberOf(signal, "suId");
    const std::string text = toJsonText(payload);
    raiseEvent(event, text);
    KIV_LOG(kLogInfo, logText << text);
    return true;
}

bool ReceivedSignalProcessor::isMsgToCurUser(const Json::Value& signal) const {
    const Json::Value& receivers = memberOf(signal, "ruIds");
    if (!receivers.isArray()) return false;
    if (receivers.empty()) return true;
    const std::shared_ptr<const std::string> ownUserId = config.ownUserId.load();
    for (const Json::Value& receiver : receivers) {
        if (receiver.isString() && receiver.asString() == *ownUserId) return true;
    }
    return false;
}

int ReceivedSignalProcessor::compareVersion(std::string received) const {
    return compareComponents(splitVersion(*config.version.load()), received);
}

const std::vector<int>& ReceivedSignalProcessor::ownVersionComponents() {
    std::shared_ptr<const std::string> current = config.version.load();
    // The text held here cannot be freed, so a new setting never comes at
    // the same address.
    if (current != ownVersionText) {
        ownVersion = splitVersion(*current);
        ownVersionText = std::move(current);
    }
    return ownVersion;
}

int ReceivedSignalProcessor::compareComponents(const std::vector<int>& own,
                                               const std::string& received) {
    int theirs[3];
    if (own.size() < 3 || !firstThreeComponents(received, theirs)) return kVersionUnknown;
    if (own[0] != theirs[0]) return kMajorDiffers;
    if (own[1] != theirs[1]) return kMinorDiffers;
    if (own[2] != theirs[2]) return kThirdDiffers;
    return kVersionEqual;
}

bool firstThreeComponents(const std::string& text, int (&components)[3]) {
    std::string::size_type start = 0;
    for (int i = 0; i < 3; ++i) {
        const std::string::size_type dot = text.find('.', start);
        if (dot == std::string::npos && i < 2) return false;
        components[i] = leadingDecimal(text.substr(start, dot - start));
        start = dot + 1;
    }
    return true;
}

std::vector<int> splitVersion(const std::string& text) {
    std::vector<int> components;
    std::string::size_type start = 0;
    while (true) {
        const std::string::size_type dot = text.find('.', start);
        components.push_back(leadingDecimal(text.substr(start, dot - start)));
        if (dot == std::string::npos) return components;
        start = dot + 1;
    }
}

}  // namespace kiv
