// The service functions of signal_sdk.h on the broker. Nothing here calls a
// completion or routine itself: the room service queues them for its
// delivery thread. No exception (out of memory on a huge text) crosses the
// C boundary: such a call answers false.
#include <functional>
#include <string>

#include "signal_sdk.h"
#include "standin/nats/room_service.h"

using natsroom::Note;
using natsroom::PageQuery;
using natsroom::RoomService;

namespace {

RoomService& service() {
    return RoomService::instance();
}

std::string textOf(const char* text) {
    return text ? std::string(text) : std::string();
}

// The method text is the caller's and valid only during the call.
std::function<void(int)> requestDone(Signal_RequestDone done, const char* method) {
    // A null routine yields an empty function, so the callers' result can be tested for emptiness
    // instead of holding a lambda that would call through a null pointer.
    if (!done) return nullptr;
    // The closure owns a copy of the method text because it may run after the caller's text is
    // gone. The pointer handed to done points into that copy, so it is good only while the closure
    // lives, and a null method arrives as "".
    return [done, method = textOf(method)](int code) { done(code, "", "", method.c_str()); };
}

bool request(Note note, Signal_RequestDone done, const char* method) noexcept {
    // requestDone copies the method text and may allocate, so it is evaluated inside the try
    // together with publishNote.
    try {
        return service().publishNote(note, requestDone(done, method));
    } catch (...) {
        return false;
    }
}

// Routine keeps its exact function pointer type on the way to the service, because the delivering
// side names both the type and the registration text when it fetches a routine, as
// RoomService::handOn does.
template <typename Routine>
void registerRoutine(const char* registration, Routine routine) noexcept {
    // The exported registration functions return void, so a failure here has no way to reach the
    // caller and ends in the empty handler.
    try {
        service().registerRoutine(registration, routine);
    } catch (...) {
    }
}

}  // namespace

extern "C" {

SIGNAL_API bool SIGNAL_CALL Signal_SetSignalLogPath(const char*) {
    return true;  // the service writes no log of its own
}

// Of the text parameters only userId and scope are used. The unnamed ones are accepted and
// ignored, which keeps the signature the library calls.
SIGNAL_API bool SIGNAL_CALL Signal_InitSignal(const char*, const char*, const char*,
                                              const char* userId, const char*, const char* scope,
                                              const char*, Signal_Completion done,
                                              void* userData) try {
    return service().init(userId, scope, done, userData);
} catch (...) {
    return false;
}

SIGNAL_API void SIGNAL_CALL Signal_LimitSwitch(int) {}
SIGNAL_API void SIGNAL_CALL Signal_RetrieveSwitch(int) {}

// The trailing text parameter is ignored; the room joined depends on what the service already
// holds from init.
SIGNAL_API bool SIGNAL_CALL Signal_JoinSignalGroup(Signal_Completion done, void* userData,
                                                   const char*) try {
    return service().join(done, userData);
} catch (...) {
    return false;
}

SIGNAL_API bool SIGNAL_CALL Signal_ReleaseIMSignal(void) try {
    return service().release();
} catch (...) {
    return false;
}

SIGNAL_API int64_t SIGNAL_CALL Signal_GetSignalSeq(void) {
    return service().signalSeq();
}

SIGNAL_API int64_t SIGNAL_CALL Signal_GetSignalTimeOffset(void) {
    return service().timeOffset();
}

// True means only that the signal was queued: the outcome comes later through done, with code 0
// for stored and 1 for failed. When send refuses, because no room is entered or a text does not
// parse to the right JSON type, done is not called. A refusal still uses up a sequence number: if
// the last was 7, the refused call takes 8 and the next accepted one is sent as 9.
SIGNAL_API bool SIGNAL_CALL Signal_SendCustomSignal(const char* body, const char* base,
                                                    Signal_Completion done, void* userData,
                                                    int) try {
    return service().send(body, base, done, userData);
} catch (...) {
    return false;
}

SIGNAL_API bool SIGNAL_CALL Signal_QuerySignalling(const MidQueryRequest* request, char* buffer,
                                                   int* length) try {
    // Without a request there is nothing to read the page from, so the service is not asked.
    // *length is the buffer size on entry, and setting it to 0 keeps that size from being taken
    // for a result.
    if (!request) {
        if (length) *length = 0;
        return false;
    }
    // The area flag and startTime keep their defaults here; Signal_RangeQuerySignalling is the one
    // that sets them.
    PageQuery query;
    query.scope = request->scope;
    query.pageNum = request->pageNum;
    query.pageSize = request->pageSize;
    return service().query(query, buffer, length);
} catch (...) {
    // Parameters are still in scope in the handler of a function try block, while locals such as
    // query are already destroyed, so only length can be used here.
    if (length) *length = 0;
    return false;
}

SIGNAL_API bool SIGNAL_CALL Signal_RangeQuerySignalling(const RangeQueryRequest* request,
                                                        char* buffer, int* length) try {
    if (!request) {
        if (length) *length = 0;
        return false;
    }
    PageQuery query;
    // This flag tells the service that an area is asked for, bounded by startTime, and both query
    // functions then share one path through RoomService::query.
    query.area = true;
    query.scope = request->scope;
    query.pageNum = request->pageNum;
    query.pageSize = request->pageSize;
    query.startTime = request->startTime;
    return service().query(query, buffer, length);
} catch (...) {
    if (length) *length = 0;
    return false;
}

SIGNAL_API bool SIGNAL_CALL Signal_OnlineOfflineNotify(int notifyType, intptr_t value1,
                                                       intptr_t value2, intptr_t value3,
                                                       intptr_t value4, Signal_Completion done,
                                                       void* userData) try {
    // The numbers are told apart by position alone, with notifyType first, so their order must
    // match what reads the note. This function takes no user and no JSON text, hence the empty
    // user and the empty object.
    Note note{"onlineOffline", {notifyType, value1, value2, value3, value4}, "", "{}"};
    std::function<void(int)> completion;
    // This completion carries a userData pointer instead of a method text, so it cannot go through
    // request(). The pointer is captured as it is and must stay valid until the completion has
    // run.
    if (done) completion = [done, userData](int code) { done(code, "", "", userData); };
    return service().publishNote(note, completion);
} catch (...) {
    return false;
}

SIGNAL_API bool SIGNAL_CALL Signal_InviteAVReqNotify(int action, int audioVideoType,
                                                     const char* userId, int value4,
                                                     const char* jsonText,
                                                     Signal_RequestDone done,
                                                     const char* method) {
    // Of the notes built here, this is the only one that fills the user field. A null jsonText
    // becomes "", not the "{}" that Signal_OnlineOfflineNotify sends.
    return request(Note{"inviteAVReq", {action, audioVideoType, value4}, textOf(userId),
                        textOf(jsonText)},
                   done, method);
}

SIGNAL_API bool SIGNAL_CALL Signal_InviteAVRespNotify(int value1, int value2, int value3,
                                                      int value4, const char* jsonText,
                                                      Signal_RequestDone done,
                                                      const char* method) {
    return request(Note{"inviteAVResp", {value1, value2, value3, value4}, "", textOf(jsonText)},
                   done, method);
}

SIGNAL_API bool SIGNAL_CALL Signal_HandReqNotify(int value1, int value2, const char* jsonText,
                                                 Signal_RequestDone done, const char* method) {
    return request(Note{"handReq", {value1, value2}, "", textOf(jsonText)}, done, method);
}

SIGNAL_API bool SIGNAL_CALL Signal_CannelHandReqNotify(int value1, int value2,
                                                       const char* jsonText,
                                                       Signal_RequestDone done,
                                                       const char* method) {
    // Values and layout equal those of Signal_HandReqNotify, so the kind text alone separates a
    // cancelled request from a new one.
    return request(Note{"cannelHandReq", {value1, value2}, "", textOf(jsonText)}, done, method);
}

SIGNAL_API bool SIGNAL_CALL Signal_HandRespNotify(int value1, int value2, int value3,
                                                  const char* jsonText, Signal_RequestDone done,
                                                  const char* method) {
    return request(Note{"handResp", {value1, value2, value3}, "", textOf(jsonText)}, done,
                   method);
}

// Stringizing the function name makes the exported symbol and the registration key the same text.
// RoomService::handOn looks its routine up by such a literal, so renaming an entry means changing
// the lookup too.
#define KIV_REGISTRATION(function, Routine)                        \
    SIGNAL_API void SIGNAL_CALL function(Routine routine) {        \
        registerRoutine(#function, routine);                       \
    }

// Several entries share a routine type, for instance Signal_NoticeRoutine for kickout, mute and
// kicked-offline, so the type cannot identify a registration and the name must. The uneven
// capitals are part of both symbol and key.
KIV_REGISTRATION(Signal_SetOnlineOfflineNotifyCallBack, Signal_OnlineOfflineRoutine)
KIV_REGISTRATION(Signal_SetKickoutNotifyCallBack, Signal_NoticeRoutine)
KIV_REGISTRATION(Signal_SetliveNumNotifyCallBack, Signal_LiveNumRoutine)
KIV_REGISTRATION(Signal_SetOnLiveNumGroupedNotifyCallBack, Signal_LiveNumGroupedRoutine)
KIV_REGISTRATION(Signal_SetInviteAVReqNotifyCallBack, Signal_InviteAVReqRoutine)
KIV_REGISTRATION(Signal_SetInviteAVRespNotifyCallBack, Signal_InviteAVRespRoutine)
KIV_REGISTRATION(Signal_SetHandReqNotifyCallBack, Signal_HandRoutine)
KIV_REGISTRATION(Signal_SetCannelHandReqNotifyCallBack, Signal_HandRoutine)
KIV_REGISTRATION(Signal_SetHandRespNotifyCallBack, Signal_HandRespRoutine)
KIV_REGISTRATION(Signal_SetliveNotifyCallBack, Signal_LiveRoutine)
KIV_REGISTRATION(Signal_SetReceiveSignalCallback, Signal_ReceiveRoutine)
KIV_REGISTRATION(Signal_SetOnMuteGroupMemberNotify, Signal_NoticeRoutine)
KIV_REGISTRATION(Signal_SetChannelSwitchNotifyCallBack, Signal_ChannelSwitchRoutine)
KIV_REGISTRATION(Signal_SetKickedOfflineCallback, Signal_NoticeRoutine)

#undef KIV_REGISTRATION

}  // extern "C"
