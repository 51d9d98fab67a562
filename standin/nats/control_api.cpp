// The control functions of nats_room_control.h.
#include <cstring>
#include <string>

#include "standin/nats/nats_room_control.h"
#include "standin/nats/room_service.h"

using natsroom::RoomService;

extern "C" {

SIGNAL_API void SIGNAL_CALL natsroom_setIdentity(const char* name, const char* role,
                                                 const char* extra) try {
    // The handlers in this group span the whole function body, because a C++ exception must not
    // cross into a C caller. With no result to return, a failure here stays silent.
    RoomService::instance().setIdentity(name, role, extra);
} catch (...) {
}

SIGNAL_API void SIGNAL_CALL natsroom_setConnectionRoutine(NatsRoomConnectionRoutine routine,
                                                          void* context) {
    RoomService::instance().setConnectionRoutine(routine, context);
}

SIGNAL_API void SIGNAL_CALL natsroom_setObserver(NatsRoomObserver observer, void* context) {
    RoomService::instance().setObserver(observer, context);
}

SIGNAL_API int SIGNAL_CALL natsroom_peersText(char* buffer, int size) try {
    const std::string text = RoomService::instance().peersText();
    // The terminating NUL counts, so the text "[]" needs 3.
    const int needed = static_cast<int>(text.size()) + 1;
    // All or nothing: with size 2 and 3 needed, the buffer stays untouched and 3 is returned. A
    // null buffer therefore just asks for the size, but peers may join before the second call, so
    // compare its result with the size again.
    if (buffer && size >= needed) std::memcpy(buffer, text.c_str(), text.size() + 1);
    return needed;
} catch (...) {
    // Zero can only mean failure, since even an empty text needs 1.
    return 0;
}

SIGNAL_API bool SIGNAL_CALL natsroom_sendNotice(const char* kind, const char* userId) try {
    return RoomService::instance().sendNotice(kind, userId);
} catch (...) {
    return false;
}

SIGNAL_API bool SIGNAL_CALL natsroom_dropConnection(int lengthMs) try {
    return RoomService::instance().dropConnection(lengthMs);
} catch (...) {
    return false;
}

SIGNAL_API void SIGNAL_CALL natsroom_setFaults(double loss, double duplication,
                                               double delayShare, int delayMs, unsigned seed) {
    RoomService::instance().setFaults(loss, duplication, delayShare, delayMs, seed);
}

}  // extern "C"
