// Entering the signalling room: initialise the service, then register the
// library's routines and join the signal group. The outcome reaches the host
// as one "signal_enterRoomCallback".
#ifndef KIV_MANAGER_ROOM_ENTRY_H
#define KIV_MANAGER_ROOM_ENTRY_H

#include "service/signal_sdk.h"

namespace kiv {

class SignalManager;

// 0 when the service accepted the initialisation, 1 when it refused (no
// event follows then).
int enterSignalRoom(SignalManager& manager);

// The service's completions of room entry, run on the service's threads.
// The first registers the routines of the areas they feed.
void SIGNAL_CALL onInitSignalDone(int code, const char* msg, const char* data, void* userData);
void SIGNAL_CALL onJoinGroupDone(int code, const char* msg, const char* data, void* userData);

// Raises "signal_enterRoomCallback" with {"code": code}.
void reportEnterRoom(int code);

}  // namespace kiv

#endif
