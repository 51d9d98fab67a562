// The service's room notifications, relayed to the host as events. Each
// routine packs its arguments into one JSON object and raises its event; it
// keeps no state, takes no lock and lets no exception out (runGuarded).
#ifndef KIV_INBOUND_NOTIFICATION_RELAY_H
#define KIV_INBOUND_NOTIFICATION_RELAY_H

#include "service/signal_sdk.h"

namespace kiv {

// Nothing at all when userId or userName is null.
void SIGNAL_CALL onOnlineOfflineNotify(int notifyType, const char* userId, const char* userName,
                                       const char* faceurl, const char* jsonStr);
void SIGNAL_CALL onLiveNumNotify(int number);
void SIGNAL_CALL onLiveNumGroupedNotify(int total, const char* ulist, const char* details);
void SIGNAL_CALL onLiveNotify(int notifyType);
// In these five a null text becomes JSON null.
void SIGNAL_CALL onInviteAVReqNotify(int notifyType, int avType, const char* userId,
                                     const char* userName, const char* jsonString);
// Writes its two integers as decimal texts.
void SIGNAL_CALL onInviteAVRespNotify(int type, int irType, const char* userId,
                                      const char* userName, const char* jsonString);
void SIGNAL_CALL onHandReqNotify(const char* userId, const char* userName,
                                 const char* jsonString);
void SIGNAL_CALL onCannelHandReqNotify(const char* userId, const char* userName,
                                       const char* jsonString);
void SIGNAL_CALL onHandRespNotify(int result, const char* userId, const char* userName,
                                  const char* jsonString);
void SIGNAL_CALL onChannelSwitchNotify(const char* channelType);
// "signal_onSignalForceOffline" with an empty text.
void SIGNAL_CALL onForceOffline(const char* text);
// For the notifications the host is not told of.
void SIGNAL_CALL ignoreNotification(const char* text);

}  // namespace kiv

#endif
