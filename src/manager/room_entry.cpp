#include "manager/room_entry.h"

#include "core/signal_text_limit.h"
#include "host/host_callbacks.h"
#include "host/json_codec.h"
#include "inbound/notification_relay.h"
#include "manager/signal_manager.h"

namespace kiv {
namespace {

constexpr int kJoinRefused = 1;

// The library's routines, in the order the service gets them.
void registerServiceRoutines() {
    Signal_SetOnlineOfflineNotifyCallBack(onOnlineOfflineNotify);
    Signal_SetKickoutNotifyCallBack(ignoreNotification);
    Signal_SetliveNumNotifyCallBack(onLiveNumNotify);
    Signal_SetOnLiveNumGroupedNotifyCallBack(onLiveNumGroupedNotify);
    Signal_SetInviteAVReqNotifyCallBack(onInviteAVReqNotify);
    Signal_SetInviteAVRespNotifyCallBack(onInviteAVRespNotify);
    Signal_SetHandReqNotifyCallBack(onHandReqNotify);
    Signal_SetCannelHandReqNotifyCallBack(onCannelHandReqNotify);
    Signal_SetHandRespNotifyCallBack(onHandRespNotify);
    Signal_SetliveNotifyCallBack(onLiveNotify);
    Signal_SetReceiveSignalCallback(onServiceSignal);
    Signal_SetOnMuteGroupMemberNotify(ignoreNotification);
    Signal_SetChannelSwitchNotifyCallBack(onChannelSwitchNotify);
    Signal_SetKickedOfflineCallback(onForceOffline);
}

}  // namespace

int enterSignalRoom(SignalManager& manager) {
    const SignalConfig& config = manager.config;
    const bool accepted = Signal_InitSignal(
        config.configText1.c_str(), config.configText2.c_str(), config.configText3.c_str(),
        config.ownUserId.c_str(), config.configText5.c_str(), config.queryScope.c_str(),
        config.dimension.c_str(), onInitSignalDone, &manager);
    return accepted ? 0 : 1;
}

void SIGNAL_CALL onInitSignalDone(int code, const char*, const char*, void* userData) {
    if (code != 0) {
        reportEnterRoom(code);
        return;
    }
    Signal_LimitSwitch(1);
    Signal_RetrieveSwitch(1);
    registerServiceRoutines();
    if (!Signal_JoinSignalGroup(onJoinGroupDone, userData, "")) reportEnterRoom(kJoinRefused);
}

void SIGNAL_CALL onJoinGroupDone(int code, const char*, const char*, void*) {
    reportEnterRoom(code);
}

void reportEnterRoom(int code) {
    Json::Value payload(Json::objectValue);
    payload["code"] = code;
    raiseEvent("signal_enterRoomCallback", toJsonText(payload));
}

void SIGNAL_CALL onForceOffline(const char*) { raiseEvent("signal_onSignalForceOffline", ""); }

void SIGNAL_CALL ignoreNotification(const char*) {}

void SIGNAL_CALL onServiceSignal(const char* signalJson) {
    if (signalJson == nullptr) return;  // nothing to key or queue
    if (!signalTextFits(signalJson, kServiceRoad)) return;  // before it is copied
    SignalManager::instance().intake.recvSignalRoadMsg(signalJson);
}

}  // namespace kiv
