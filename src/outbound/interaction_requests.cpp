/*
 * Passes invitations and hand requests to the service's notify calls. Each goes through request,
 * which writes the priority into the caller's JSON, makes the call it was given and turns a
 * failure of either step into the refusal code of that kind of request. An invitation has a second
 * step: once the service took the notify call, the same user is sent a custom signal, and its
 * failure fails the invitation too.
 */
#include "outbound/interaction_requests.h"

#include "base/kiv_log.h"
#include "core/json_codec.h"
#include "outbound/custom_signal_sender.h"

namespace kiv {
namespace {

constexpr int kInvitePriority = 1;
constexpr int kHandPriority = 2;
constexpr int kInvitationSubtype = 2011;

// The invitation as a custom signal to the invited user.
void buildInvitationSignal(int action, int audioVideoType, const std::string& userId,
                           const std::string& jsonText, std::string& base, std::string& body) {
    // One receiver and no "seq": sendCustomMsg can then add a receipt id, and stamps the number
    // into the other road's copy.
    Json::Value baseValue(Json::objectValue);
    baseValue["stype"] = kInvitationSubtype;
    baseValue["receiverUserIds"].append(userId);
    Json::Value invitation(Json::objectValue);
    invitation["action"] = action;
    invitation["audioVideoType"] = audioVideoType;
    Json::Value given;
    // A text that does not parse, or whose "data" is not an object, costs only the data member;
    // the invitation is still built.
    if (parseJsonText(jsonText, given, false) == 0) {
        const Json::Value& data = memberOf(given, "data");
        if (data.isObject()) invitation["data"] = data;
    }
    Json::Value actions(Json::arrayValue);
    // An array even for one action, since sendCustomMsg refuses a body that is not one.
    actions.append(invitation);
    base = toJsonText(baseValue);
    body = toJsonText(actions);
}

// Completes the text with the priority and makes the service call with it;
// 0, or the refusal code (logged) when the text cannot take the priority or
// the service refuses.
template <typename Call>
int request(const std::string& jsonText, int priority, int refusal, const char* refusalLog,
            Call call) {
    std::string completed;
    // The order matters: when the priority cannot be set, the service is not called at all.
    if (!setJsonIntField(jsonText, "priority", priority, completed) || !call(completed.c_str())) {
        KIV_LOG(kLogError, refusalLog);
        return refusal;
    }
    return 0;
}

}  // namespace

bool setJsonIntField(const std::string& text, const char* key, int value, std::string& out) {
    Json::Value parsed;
    parseJsonText(text, parsed, false);  // a failed parse keeps what was read
    // Only an object or null can take a member. With priority 2, {"a":1} becomes
    // {"a":1,"priority":2}, a text of which nothing was read becomes {"priority":2}, and [1] is
    // refused with out left as it was. A priority already there is overwritten.
    if (!parsed.isObject() && !parsed.isNull()) return false;
    parsed[key] = value;
    out = toJsonText(parsed);
    return true;
}

int inviteAVReq(CustomSignalSender& sender, int action, int audioVideoType,
                const std::string& userId, int value4, const std::string& jsonText) {
    const int result = request(jsonText, kInvitePriority, kInviteRefused,
                               "InviteAVReqNotify failed.", [&](const char* completed) {
                                   return Signal_InviteAVReqNotify(
                                       action, audioVideoType, userId.c_str(), value4, completed,
                                       onNotifyRequestDone, "inviteAVReqNotifyCallback");
                               });
    if (result != 0) return result;
    std::string base;
    std::string body;
    buildInvitationSignal(action, audioVideoType, userId, jsonText, base, body);
    KIV_LOG(kLogInfo, "inviteAVReqNotify: base is" << base << ",body is " << body);
    // The inner type makes the send's completion raise an event that names this method; true asks
    // for a receipt, and mode 1 allows the other road's copy.
    const int sent = sender.sendCustomMsg(base, body, "signal_msgtype_inner",
                                          "inviteAVReqNotifyExCallback", true, 1);
    if (sent != CustomSignalSender::kSent) {
        KIV_LOG(kLogError, "inviteAVReqNotify sendMsg failed.");
        // The service has already taken the notify call, and nothing here takes it back: a caller
        // that tries again repeats that call as well.
        return sent;
    }
    return 0;
}

// Unlike inviteAVReq, the answer goes by the notify call alone, with no custom signal after it.
int inviteAVResp(int value1, int value2, int value3, int value4, const std::string& jsonText) {
    const int result = request(jsonText, kInvitePriority, kRequestRefused,
                               "InviteAVRespNotify failed.", [&](const char* completed) {
                                   return Signal_InviteAVRespNotify(
                                       value1, value2, value3, value4, completed,
                                       onNotifyRequestDone, "inviteAVResNotifyCallback");
                               });
    if (result == 0) KIV_LOG(kLogInfo, "TelvoManager::inviteAVRespNotify");
    return result;
}

int handReq(int value1, int value2, const std::string& jsonText) {
    return request(jsonText, kHandPriority, kRequestRefused, "handReqNotify failed",
                   [&](const char* completed) {
                       return Signal_HandReqNotify(value1, value2, completed, onNotifyRequestDone,
                                                   "handReqNotifyCallback");
                   });
}

int cannelHandReq(int value1, int value2, const std::string& jsonText) {
    return request(jsonText, kHandPriority, kCannelHandRefused, "cannelHandReqNotify failed",
                   [&](const char* completed) {
                       return Signal_CannelHandReqNotify(value1, value2, completed,
                                                         onNotifyRequestDone,
                                                         "cannelHandReqNotifyCallback");
                   });
}

int handResp(int value1, int value2, int value3, const std::string& jsonText) {
    return request(jsonText, kHandPriority, kHandRespRefused, "handRespNotify failed.",
                   [&](const char* completed) {
                       return Signal_HandRespNotify(value1, value2, value3, completed,
                                                    onNotifyRequestDone, "handRespNotifyCallback");
                   });
}

// Completion routine of all five notify calls. What it is told is dropped, so a 0 from the
// functions above means that the service took the call, not how it ended.
void SIGNAL_CALL onNotifyRequestDone(int, const char*, const char*, const char*) {}

}  // namespace kiv
