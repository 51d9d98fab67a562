#include "outbound/interaction_requests.h"

#include "host/json_codec.h"
#include "host/kiv_log.h"
#include "outbound/custom_signal_sender.h"

namespace kiv {
namespace {

constexpr int kInvitePriority = 1;
constexpr int kHandPriority = 2;
constexpr int kInvitationSubtype = 2011;

// The invitation as a custom signal to the invited user.
void buildInvitationSignal(int action, int audioVideoType, const std::string& userId,
                           const std::string& jsonText, std::string& base, std::string& body) {
    Json::Value baseValue(Json::objectValue);
    baseValue["stype"] = kInvitationSubtype;
    baseValue["receiverUserIds"].append(userId);
    Json::Value invitation(Json::objectValue);
    invitation["action"] = action;
    invitation["audioVideoType"] = audioVideoType;
    Json::Value given;
    if (parseJsonText(jsonText, given, false) == 0) {
        const Json::Value& data = memberOf(given, "data");
        if (data.isObject()) invitation["data"] = data;
    }
    Json::Value actions(Json::arrayValue);
    actions.append(invitation);
    base = toJsonText(baseValue);
    body = toJsonText(actions);
}

}  // namespace

bool setJsonIntField(const std::string& text, const char* key, int value, std::string& out) {
    Json::Value parsed;
    parseJsonText(text, parsed, false);  // a failed parse keeps what was read
    if (!parsed.isObject() && !parsed.isNull()) return false;
    parsed[key] = value;
    out = toJsonText(parsed);
    return true;
}

int inviteAVReq(CustomSignalSender& sender, int action, int audioVideoType,
                const std::string& userId, int value4, const std::string& jsonText) {
    std::string completed;
    if (!setJsonIntField(jsonText, "priority", kInvitePriority, completed) ||
        !Signal_InviteAVReqNotify(action, audioVideoType, userId.c_str(), value4,
                                  completed.c_str(), onNotifyRequestDone,
                                  "inviteAVReqNotifyCallback")) {
        KIV_LOG(kLogError, "InviteAVReqNotify failed.");
        return kInviteRefused;
    }
    std::string base;
    std::string body;
    buildInvitationSignal(action, audioVideoType, userId, jsonText, base, body);
    KIV_LOG(kLogInfo, "inviteAVReqNotify: base is" << base << ",body is " << body);
    const int sent = sender.sendCustomMsg(base, body, "signal_msgtype_inner",
                                          "inviteAVReqNotifyExCallback", true, 1);
    if (sent != CustomSignalSender::kSent) {
        KIV_LOG(kLogError, "inviteAVReqNotify sendMsg failed.");
        return sent;
    }
    return 0;
}

int inviteAVResp(int value1, int value2, int value3, int value4, const std::string& jsonText) {
    std::string completed;
    if (!setJsonIntField(jsonText, "priority", kInvitePriority, completed) ||
        !Signal_InviteAVRespNotify(value1, value2, value3, value4, completed.c_str(),
                                   onNotifyRequestDone, "inviteAVResNotifyCallback")) {
        KIV_LOG(kLogError, "InviteAVRespNotify failed.");
        return kRequestRefused;
    }
    KIV_LOG(kLogInfo, "TelvoManager::inviteAVRespNotify");
    return 0;
}

int handReq(int value1, int value2, const std::string& jsonText) {
    std::string completed;
    if (!setJsonIntField(jsonText, "priority", kHandPriority, completed) ||
        !Signal_HandReqNotify(value1, value2, completed.c_str(), onNotifyRequestDone,
                              "handReqNotifyCallback")) {
        KIV_LOG(kLogError, "handReqNotify failed");
        return kRequestRefused;
    }
    return 0;
}

int cannelHandReq(int value1, int value2, const std::string& jsonText) {
    std::string completed;
    if (!setJsonIntField(jsonText, "priority", kHandPriority, completed) ||
        !Signal_CannelHandReqNotify(value1, value2, completed.c_str(), onNotifyRequestDone,
                                    "cannelHandReqNotifyCallback")) {
        KIV_LOG(kLogError, "cannelHandReqNotify failed");
        return kCannelHandRefused;
    }
    return 0;
}

int handResp(int value1, int value2, int value3, const std::string& jsonText) {
    std::string completed;
    if (!setJsonIntField(jsonText, "priority", kHandPriority, completed) ||
        !Signal_HandRespNotify(value1, value2, value3, completed.c_str(), onNotifyRequestDone,
                               "handRespNotifyCallback")) {
        KIV_LOG(kLogError, "handRespNotify failed.");
        return kHandRespRefused;
    }
    return 0;
}

void SIGNAL_CALL onNotifyRequestDone(int, const char*, const char*, const char*) {}

}  // namespace kiv
