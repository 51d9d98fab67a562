/*
 * Decides for each received signal whether it ends in the library (true) or goes on to the host
 * (false). A parsed signal takes one fixed path: receiver filter, server time, class control,
 * version reports, receipts, remote control. A later step sees only what the earlier ones let
 * through, so moving a step changes which signals are timed, answered or raised. Events leave
 * through raiseEvent, receipt answers through the sender. The reader, the split own version and
 * the payload text are reused from signal to signal without a lock, which ties this path to one
 * thread.
 */
#include "inbound/signal_processing.h"

#include <charconv>

#include "base/kiv_log.h"
#include "core/decimal_text.h"
#include "core/json_codec.h"
#include "core/server_time.h"
#include "core/signal_config.h"
#include "host/host_callbacks.h"
#include "outbound/custom_signal_sender.h"
#include "outbound/receipt_msg_manager.h"

namespace kiv {
namespace {

constexpr int kPlainSignal = 0;
constexpr int kUnhandledSignal = 2007;
constexpr int kRemoteControlRequest = 5009;
constexpr int kRemoteControlReply = 5010;
constexpr int kReceipt = 5012;

// Results of compareComponents that also reach the host as the code of "OnVersionCheckErrorMsg",
// so a changed number changes what the host receives.
constexpr int kVersionEqual = 100;
constexpr int kMajorDiffers = 101;
constexpr int kMinorDiffers = 102;
constexpr int kThirdDiffers = 103;
constexpr int kVersionUnknown = 104;

// The class-control events by subtype.
const char* classControlEvent(int subtype) {
    // A subtype listed here ends in onSelfDealParsed before the version and receipt steps; nullptr
    // lets the signal go on to them.
    switch (subtype) {
        case 5001: return "signal_remoteStartClassCallback";
        case 5002: return "signal_remotePauseClassCallback";
        case 5003: return "signal_remoteEndClassCallback";
        case 5004: return "signal_remoteResumeClassCallback";
        case 5011: return "signal_remoteCancelClassCallback";
        default: return nullptr;
    }
}


}  // namespace

bool ReceivedSignalProcessor::onSelfDealRecvMsg(const std::string& text) {
    ParsedSignal signal;
    // Text that does not parse counts as handled: it is logged and dropped, and the host does not
    // get it.
    if (reader.parse(text, signal.value, false) != 0) {
        KIV_LOG(kLogInfo, "onReceiveSignalCallback: jsonString is not valid.");
        return true;
    }
    signal.readMembers();
    return onSelfDealParsed(signal);
}

bool ReceivedSignalProcessor::onSelfDealParsed(const ParsedSignal& parsed) {
    const SignalMembers& signal = parsed.members;
    // The filter comes first so that a signal for somebody else neither raises the server time nor
    // gets a receipt answer.
    if (!addressesCurUser(*signal.receivers)) {
        KIV_LOG(kLogInfo, "onSelfDealRecvMsg msg is not to curuser.");
        return true;
    }
    const int subtype = signal.subtype;
    // A signal with hasAv set leaves the server time alone. A time that cannot be read is only
    // logged; the signal still takes the remaining steps.
    if (!signal.hasAv) {
        int64_t time = 0;
        if (readSignalTime(*signal.time, time)) {
            serverTime.raise(time);
        } else {
            KIV_LOG(kLogError, "onReceiveSignal get timestamp failed.");
        }
    }
    // These go to the host without a version report or a receipt answer, even when their first
    // action carries a receipt id. A subtype added here belongs in mayRaiseOrSend too.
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
    const Json::Value& actions = *signal.actions;
    if (actions.isArray() && !actions.empty()) {
        // Receipts are settled before remote control so that a repeat is not relayed again: a 5009
        // with a known receipt id is answered once more and ends here, while one with a new id
        // goes on to the relay below.
        const ActionMembers first = actionMembersOf(actions[0u]);
        reportVersions(actions, first);
        // Only the first action's receipt id counts, and only a text.
        if (first.receiptId->isString() && handleReceipt(signal, first.receiptId->asString()))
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

// True is only a possibility: a signal that the receiver filter drops raises nothing, yet its
// subtype may give true here.
bool ReceivedSignalProcessor::mayRaiseOrSend(const SignalMembers& signal) {
    // Mirrors onSelfDealParsed: these two subtypes return before the class
    // and remote control, the version check and the receipt step.
    return signal.subtype != kPlainSignal && signal.subtype != kUnhandledSignal;
}

void ReceivedSignalProcessor::reportVersions(const Json::Value& actions,
                                             const ActionMembers& first) {
    const std::vector<int>& own = ownVersionComponents();
    const Json::ArrayIndex count = actions.size();
    // Equal versions are reported too: three actions, of which one matches the own version, raise
    // three events, one of them with code 100.
    for (Json::ArrayIndex i = 0; i < count; ++i) {
        // A version that is not a text cannot be compared.
        const Json::Value& version = i == 0 ? *first.version : memberOf(actions[i], "kivVersion");
        const char* begin = nullptr;
        const char* end = nullptr;
        const int code = version.isString() && version.getString(&begin, &end)
                             ? compareComponents(own, std::string_view(begin, end - begin))
                             : kVersionUnknown;
        // {"code":N} as the writer would write it, into one text kept for
        // every event, whose room is made once.
        char digits[12];
        // to_chars writes no terminating zero, so the length comes from the returned end. Code 102
        // becomes {"code":102}.
        char* const digitsEnd = std::to_chars(digits, digits + sizeof digits, code).ptr;
        versionPayload.assign("{\"code\":").append(digits, digitsEnd - digits).push_back('}');
        raiseEvent("OnVersionCheckErrorMsg", versionPayload);
    }
}

void ReceivedSignalProcessor::holdReceiptAges() { receipts.holdReceivedAges(); }

void ReceivedSignalProcessor::resumeReceiptAges(int64_t byMs) { receipts.resumeReceivedAges(byMs); }

// A receipt (5012) settles the id it names and ends here. Another signal is answered first and
// only then checked for repetition, so a sender that repeats itself because an answer was lost
// gets a new one.
bool ReceivedSignalProcessor::handleReceipt(const SignalMembers& signal,
                                            const std::string& receiptId) {
    if (signal.subtype == kReceipt) {
        receipts.ackReceipt(receiptId);
        return true;
    }
    answerReceipt(*signal.senderId, receiptId);
    return receipts.isReceiptRepeated(receiptId);
}

// Receipt "r1" from "u7" is answered with subtype 5012, "u7" as the one receiver and the body
// [{"kivReceiptId":"r1"}]. A 5012 takes the other branch of handleReceipt, so an answer is not
// itself answered.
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

// Ends the signal in either case: when its actions are no array it is dropped without an event,
// and the host does not get it as an ordinary signal either.
bool ReceivedSignalProcessor::relayRemoteControl(const SignalMembers& signal, const char* event,
                                                 const char* logText) {
    const Json::Value& actions = *signal.actions;
    if (!actions.isArray()) return true;
    // The first action, or an empty object when there is none or it cannot
    // take members.
    Json::Value payload(Json::objectValue);
    if (!actions.empty() && actions[0].isObject()) payload = actions[0];
    // Set after the action is copied, so the sender's id replaces a "userId" that the action
    // brought along.
    payload["userId"] = *signal.senderId;
    const std::string text = toJsonText(payload);
    raiseEvent(event, text);
    KIV_LOG(kLogInfo, logText << text);
    return true;
}

bool ReceivedSignalProcessor::isMsgToCurUser(const Json::Value& signal) const {
    return addressesCurUser(memberOf(signal, "ruIds"));
}

// A missing or malformed list addresses nobody, while an empty array addresses everyone. Entries
// that are not texts are passed over, and the own id is loaded once so that the whole list is
// compared with the same one.
bool ReceivedSignalProcessor::addressesCurUser(const Json::Value& receivers) const {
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
    // The count is read before the text. If a setter replaces the version in between, the newer
    // text is kept under the older count, and the next call merely splits again; the other order
    // could keep an old version under the new count.
    const uint64_t replacements = config.version.replacements();
    if (ownVersionSplit && replacements == ownVersionReplacements) return ownVersion;
    ownVersion = splitVersion(*config.version.load());
    ownVersionReplacements = replacements;
    ownVersionSplit = true;
    return ownVersion;
}

// The first difference decides, in either direction: own 2.3.1 against 2.4.0 gives 102, and so
// does 2.4.0 against 2.3.1. Components after the third are not compared.
int ReceivedSignalProcessor::compareComponents(const std::vector<int>& own,
                                               std::string_view received) {
    int theirs[3];
    if (own.size() < 3 || !firstThreeComponents(received, theirs)) return kVersionUnknown;
    if (own[0] != theirs[0]) return kMajorDiffers;
    if (own[1] != theirs[1]) return kMinorDiffers;
    if (own[2] != theirs[2]) return kThirdDiffers;
    return kVersionEqual;
}

bool firstThreeComponents(std::string_view text, int (&components)[3]) {
    // A version is a few characters: scanned here rather than searched.
    std::string_view::size_type start = 0;
    for (int i = 0; i < 3; ++i) {
        std::string_view::size_type dot = start;
        while (dot < text.size() && text[dot] != '.') ++dot;
        if (dot == text.size() && i < 2) return false;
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
        // For the last component dot is npos; the count is then larger than what is left, and
        // substr stops at the end of the text.
        components.push_back(leadingDecimal(text.substr(start, dot - start)));
        if (dot == std::string::npos) return components;
        start = dot + 1;
    }
}

}  // namespace kiv
