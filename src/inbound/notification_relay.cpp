/*
 * Turns the service's callbacks into host events. Most routines build a JSON object inside
 * runGuarded and pass it to raiseObject, which writes it as text and raises the event on the same
 * thread. They differ in how they treat a null text: some write JSON null, others an empty string,
 * and onOnlineOfflineNotify gives up when the user's id or name is null. Event and member names
 * are what the host sees, so changing one changes the interface.
 */
#include "inbound/notification_relay.h"

#include <string>

#include "base/entry_guard.h"
#include "core/json_codec.h"
#include "host/host_callbacks.h"

namespace kiv {
namespace {

// A text member where a null pointer becomes JSON null.
Json::Value textOrNull(const char* text) {
    // JsonCpp does not accept a null char pointer in this constructor, hence the test. Both
    // branches are spelled as Json::Value to give the conditional one type.
    return text != nullptr ? Json::Value(text) : Json::Value(Json::nullValue);
}

// A text member of a routine that does not test its pointers: a null
// pointer is read as the empty text.
Json::Value textOrEmpty(const char* text) { return Json::Value(text != nullptr ? text : ""); }

// Must run inside the caller's guard: if writing the text throws, the event is not raised. The
// text is a temporary that lives until raiseEvent returns.
void raiseObject(const char* event, const Json::Value& object) {
    faultPoint(FaultStep::notification);
    raiseEvent(event, toJsonText(object));
}

// Shared by the two routines whose events differ in name only; it relies on their guard.
void relayHand(const char* event, const char* userId, const char* userName,
               const char* jsonString) {
    Json::Value object(Json::objectValue);
    object["userId"] = textOrNull(userId);
    object["userName"] = textOrNull(userName);
    object["jsonString"] = textOrNull(jsonString);
    raiseObject(event, object);
}

}  // namespace

void SIGNAL_CALL onOnlineOfflineNotify(int notifyType, const char* userId, const char* userName,
                                       const char* faceurl, const char* jsonStr) {
    runGuarded("onOnlineOfflineNotify", [&] {
        // Has to come before the object is filled: these two pointers go into it directly, while
        // faceurl and jsonStr are tested on their own and may be null.
        if (userId == nullptr || userName == nullptr) return;
        Json::Value object(Json::objectValue);
        object["notifyType"] = notifyType;
        object["userId"] = userId;
        object["userName"] = userName;
        object["faceurl"] = textOrEmpty(faceurl);
        object["jsonStr"] = textOrEmpty(jsonStr);
        raiseObject("signal_onOnlineOfflineNotifyCallBack", object);
    });
}

void SIGNAL_CALL onLiveNumNotify(int number) {
    runGuarded("onLiveNumNotify", [&] {
        Json::Value object(Json::objectValue);
        // Written as a JSON number: 12 gives {"number":12}.
        object["number"] = number;
        raiseObject("onlineNumNotifyCallBack", object);
    });
}

void SIGNAL_CALL onLiveNumGroupedNotify(int total, const char* ulist, const char* details) {
    runGuarded("onLiveNumGroupedNotify", [&] {
        Json::Value object(Json::objectValue);
        object["total"] = total;
        // Both texts go in as string members and are not parsed, so one that holds JSON itself
        // arrives escaped, and the host has to parse it a second time.
        object["ulist"] = textOrEmpty(ulist);
        object["details"] = textOrEmpty(details);
        raiseObject("signal_onLiveNumGroupedNotifyCallBack", object);
    });
}

void SIGNAL_CALL onLiveNotify(int notifyType) {
    runGuarded("onLiveNotify", [&] {
        Json::Value object(Json::objectValue);
        object["notifyType"] = notifyType;
        raiseObject("signal_onliveNotifyCallBack", object);
    });
}

void SIGNAL_CALL onInviteAVReqNotify(int notifyType, int avType, const char* userId,
                                     const char* userName, const char* jsonString) {
    runGuarded("onInviteAVReqNotify", [&] {
        // The order of these assignments does not show in the payload: JsonCpp keeps members
        // sorted by key, so avType comes out first.
        Json::Value object(Json::objectValue);
        object["notifyType"] = notifyType;
        object["avType"] = avType;
        object["userId"] = textOrNull(userId);
        object["userName"] = textOrNull(userName);
        object["jsonString"] = textOrNull(jsonString);
        raiseObject("signal_onInviteAVReqNotifyCallBack", object);
    });
}

void SIGNAL_CALL onInviteAVRespNotify(int type, int irType, const char* userId,
                                      const char* userName, const char* jsonString) {
    runGuarded("onInviteAVRespNotify", [&] {
        Json::Value object(Json::objectValue);
        // An irType of 2 arrives as "2", in quotes, whereas onInviteAVReqNotify writes its
        // integers as numbers. A host that reads by type depends on this difference.
        object["type"] = std::to_string(type);
        object["irType"] = std::to_string(irType);
        object["userId"] = textOrNull(userId);
        object["userName"] = textOrNull(userName);
        object["jsonString"] = textOrNull(jsonString);
        raiseObject("signal_onInviteAVRespNotifyCallBack", object);
    });
}

void SIGNAL_CALL onHandReqNotify(const char* userId, const char* userName,
                                 const char* jsonString) {
    runGuarded("onHandReqNotify", [&] {
        relayHand("signal_onHandReqNotifyCall", userId, userName, jsonString);
    });
}

void SIGNAL_CALL onCannelHandReqNotify(const char* userId, const char* userName,
                                       const char* jsonString) {
    runGuarded("onCannelHandReqNotify", [&] {
        relayHand("signal_onCannelHandReqNotifyCallBack", userId, userName, jsonString);
    });
}

void SIGNAL_CALL onHandRespNotify(int result, const char* userId, const char* userName,
                                  const char* jsonString) {
    runGuarded("onHandRespNotify", [&] {
        Json::Value object(Json::objectValue);
        // Stays a number, unlike the integers of onInviteAVRespNotify.
        object["result"] = result;
        object["userId"] = textOrNull(userId);
        object["userName"] = textOrNull(userName);
        object["jsonString"] = textOrNull(jsonString);
        raiseObject("signal_onHandRespNotifyCallBack", object);
    });
}

void SIGNAL_CALL onChannelSwitchNotify(const char* channelType) {
    runGuarded("onChannelSwitchNotify", [&] {
        Json::Value object(Json::objectValue);
        // Null and empty give the same payload, {"channelType":""}, so the host cannot tell them
        // apart.
        object["channelType"] = textOrEmpty(channelType);
        raiseObject("signal_onChannelSwitchNotifyCallBack", object);
    });
}

void SIGNAL_CALL onForceOffline(const char*) {
    // The service's text is not passed on. The payload is an empty string rather than an empty
    // object, so a host must not parse it as JSON.
    runGuarded("onForceOffline", [] { raiseEvent("signal_onSignalForceOffline", ""); });
}

void SIGNAL_CALL ignoreNotification(const char*) {}

}  // namespace kiv
