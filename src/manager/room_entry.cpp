/*
 * Takes the library into the signal group in two asynchronous steps. enterSignalRoom starts the
 * initialisation, its completion registers the notification routines and asks to join, and the
 * join's completion reports the result. The manager travels through the service as user data, so
 * it must outlive both completions. A failure after the accepted start goes through
 * reportEnterRoom as well, which gives the host one event for success and failure alike.
 */
#include "manager/room_entry.h"

#include "base/entry_guard.h"
#include "core/json_codec.h"
#include "host/host_callbacks.h"
#include "inbound/notification_relay.h"
#include "manager/signal_manager.h"
#include "ordering/road_intake.h"

namespace kiv {
namespace {

// The event's code when the join call itself returns false; other codes are passed on as the
// service gave them.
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
    // Each text as it is now, held for the call even if a setter replaces it.
    const auto text1 = config.configText1.load();
    // The shared pointers stay in locals because the service is handed bare c_str pointers, which
    // must remain valid until Signal_InitSignal returns.
    const auto text2 = config.configText2.load();
    const auto text3 = config.configText3.load();
    const auto ownUserId = config.ownUserId.load();
    const auto text5 = config.configText5.load();
    const auto queryScope = config.queryScope.load();
    const auto dimension = config.dimension.load();
    const bool accepted =
        Signal_InitSignal(text1->c_str(), text2->c_str(), text3->c_str(), ownUserId->c_str(),
                          text5->c_str(), queryScope->c_str(), dimension->c_str(),
                          onInitSignalDone, &manager);
    return accepted ? 0 : 1;
}

void SIGNAL_CALL onInitSignalDone(int code, const char*, const char*, void* userData) {
    runGuarded("onInitSignalDone", [&] {
        // A failed initialisation ends the entry here: no routine is registered and no join is
        // tried, and the host gets the service's code.
        if (code != 0) {
            reportEnterRoom(code);
            return;
        }
        Signal_LimitSwitch(1);
        Signal_RetrieveSwitch(1);
        // Registered before the join, so that the routines are in place when the group's
        // notifications can begin.
        registerServiceRoutines();
        if (!Signal_JoinSignalGroup(onJoinGroupDone, userData, "")) reportEnterRoom(kJoinRefused);
    });
}

void SIGNAL_CALL onJoinGroupDone(int code, const char*, const char*, void*) {
    runGuarded("onJoinGroupDone", [&] { reportEnterRoom(code); });
}

// The last step of each path that reports: a failed initialisation, a refused join and a finished
// join, the last with code 0 or an error.
void reportEnterRoom(int code) {
    faultPoint(FaultStep::completion);
    Json::Value payload(Json::objectValue);
    payload["code"] = code;
    raiseEvent("signal_enterRoomCallback", toJsonText(payload));
}

}  // namespace kiv
