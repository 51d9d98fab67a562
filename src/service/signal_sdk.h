/*
 * The signalling service library's C interface, as the bridge uses it.
 * Every function and routine uses the C calling convention. The service
 * calls completions and routines on threads of its own, possibly while a
 * call into it is still running on another thread.
 */
#ifndef KIV_SIGNAL_SDK_H
#define KIV_SIGNAL_SDK_H

#include <stdbool.h>
#include <stdint.h>

#if defined(_WIN32)
/* On 32-bit x86 Windows the caller clears the stack under __cdecl, so a routine declared with
   another convention would corrupt it. On x64 the keyword has no effect. */
#define SIGNAL_CALL __cdecl
#if defined(SIGNAL_SDK_BUILDING)
#define SIGNAL_API __declspec(dllexport)
#else
/* Code that uses the library must leave SIGNAL_SDK_BUILDING undefined, so that the functions are
   reached through the DLL's import table; the library's own build defines it. */
#define SIGNAL_API __declspec(dllimport)
#endif
#else
#define SIGNAL_CALL
#if defined(SIGNAL_SDK_BUILDING)
#define SIGNAL_API __attribute__((visibility("default")))
#else
#define SIGNAL_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void(SIGNAL_CALL* Signal_Completion)(int code, const char* msg, const char* data,
                                             void* userData);
/* Carries no userData, unlike Signal_Completion, so a handler gets no context pointer and has the
   method text to tell requests apart. */
typedef void(SIGNAL_CALL* Signal_RequestDone)(int code, const char* msg, const char* data,
                                              const char* method);

/* Shared with the library in memory, so field order and widths must stay. In a 64-bit build
   pageNum is at offset 0, pageSize at 4 and scope at 8, 16 bytes in all. */
typedef struct MidQueryRequest {
    int32_t pageNum;
    int32_t pageSize;
    const char* scope;
} MidQueryRequest;

/* scope comes first here but last in MidQueryRequest, so neither struct can stand in for the
   other. In a 64-bit build the offsets are scope 0, pageNum 8, pageSize 12, reserved1 16,
   startTime 24 and reserved2 32, 40 bytes in all. */
typedef struct RangeQueryRequest {
    const char* scope;
    int32_t pageNum;
    int32_t pageSize;
    int64_t reserved1;
    int64_t startTime;
    int64_t reserved2;
} RangeQueryRequest;

/* Routines that the bridge registers. */
typedef void(SIGNAL_CALL* Signal_OnlineOfflineRoutine)(int notifyType, const char* userId,
                                                       const char* userName,
                                                       const char* faceurl,
                                                       const char* jsonStr);
/* Kick-out, mute and forced offline: the text is ignored. */
typedef void(SIGNAL_CALL* Signal_NoticeRoutine)(const char* text);
typedef void(SIGNAL_CALL* Signal_LiveNumRoutine)(int number);
typedef void(SIGNAL_CALL* Signal_LiveNumGroupedRoutine)(int total, const char* ulist,
                                                        const char* details);
typedef void(SIGNAL_CALL* Signal_InviteAVReqRoutine)(int notifyType, int avType,
                                                     const char* userId, const char* userName,
                                                     const char* jsonString);
/* Has the same parameter types as Signal_InviteAVReqRoutine, so a request handler registered for
   responses compiles and gets type and irType in place of notifyType and avType. */
typedef void(SIGNAL_CALL* Signal_InviteAVRespRoutine)(int type, int irType, const char* userId,
                                                      const char* userName,
                                                      const char* jsonString);
/* Hand request and its withdrawal. */
typedef void(SIGNAL_CALL* Signal_HandRoutine)(const char* userId, const char* userName,
                                              const char* jsonString);
typedef void(SIGNAL_CALL* Signal_HandRespRoutine)(int result, const char* userId,
                                                  const char* userName,
                                                  const char* jsonString);
typedef void(SIGNAL_CALL* Signal_LiveRoutine)(int notifyType);
typedef void(SIGNAL_CALL* Signal_ReceiveRoutine)(const char* signalJson);
typedef void(SIGNAL_CALL* Signal_ChannelSwitchRoutine)(const char* channelType);

SIGNAL_API bool SIGNAL_CALL Signal_SetSignalLogPath(const char* path);
/* By the rule at the top, done may run on a service thread before this call returns, so what
   userData points to must be ready beforehand and stay alive until done has run. */
SIGNAL_API bool SIGNAL_CALL Signal_InitSignal(const char* text1, const char* text2,
                                              const char* text3, const char* userId,
                                              const char* text5, const char* scope,
                                              const char* dimension, Signal_Completion done,
                                              void* userData);
SIGNAL_API void SIGNAL_CALL Signal_LimitSwitch(int on);
SIGNAL_API void SIGNAL_CALL Signal_RetrieveSwitch(int on);
SIGNAL_API bool SIGNAL_CALL Signal_JoinSignalGroup(Signal_Completion done, void* userData,
                                                   const char* extra);
SIGNAL_API bool SIGNAL_CALL Signal_ReleaseIMSignal(void);
SIGNAL_API int64_t SIGNAL_CALL Signal_GetSignalSeq(void);
SIGNAL_API int64_t SIGNAL_CALL Signal_GetSignalTimeOffset(void);
SIGNAL_API bool SIGNAL_CALL Signal_SendCustomSignal(const char* body, const char* base,
                                                    Signal_Completion done, void* userData,
                                                    int sendMode);
/* Query buffers: on entry *length is the buffer's size. On true the buffer
 * holds a NUL-terminated JSON text. On false *length is 0 for a failed page,
 * or else the size that the reply needs. */
SIGNAL_API bool SIGNAL_CALL Signal_QuerySignalling(const MidQueryRequest* request, char* buffer,
                                                   int* length);
/* *length is both input and output, so set it to the buffer's size again before each call. With a
   4096-byte buffer, false and 6000 means to retry with at least 6000 bytes; false and 0 means the
   page failed, and a larger buffer does not help. */
SIGNAL_API bool SIGNAL_CALL Signal_RangeQuerySignalling(const RangeQueryRequest* request,
                                                        char* buffer, int* length);
/* intptr_t can hold a pointer or an integer, but is only 4 bytes wide in a 32-bit build, where a
   64-bit number would be cut. */
SIGNAL_API bool SIGNAL_CALL Signal_OnlineOfflineNotify(int notifyType, intptr_t value1,
                                                       intptr_t value2, intptr_t value3,
                                                       intptr_t value4, Signal_Completion done,
                                                       void* userData);
SIGNAL_API bool SIGNAL_CALL Signal_InviteAVReqNotify(int action, int audioVideoType,
                                                     const char* userId, int value4,
                                                     const char* jsonText,
                                                     Signal_RequestDone done,
                                                     const char* method);
SIGNAL_API bool SIGNAL_CALL Signal_InviteAVRespNotify(int value1, int value2, int value3,
                                                      int value4, const char* jsonText,
                                                      Signal_RequestDone done,
                                                      const char* method);
SIGNAL_API bool SIGNAL_CALL Signal_HandReqNotify(int value1, int value2, const char* jsonText,
                                                 Signal_RequestDone done, const char* method);
/* Takes the same parameter types as Signal_HandReqNotify, so only the function name separates a
   request from its withdrawal. */
SIGNAL_API bool SIGNAL_CALL Signal_CannelHandReqNotify(int value1, int value2,
                                                       const char* jsonText,
                                                       Signal_RequestDone done,
                                                       const char* method);
SIGNAL_API bool SIGNAL_CALL Signal_HandRespNotify(int value1, int value2, int value3,
                                                  const char* jsonText, Signal_RequestDone done,
                                                  const char* method);

/* The setters take no userData, so a routine has to reach its state through globals or statics,
   and since it runs on service threads, that state needs its own locking. */
SIGNAL_API void SIGNAL_CALL Signal_SetOnlineOfflineNotifyCallBack(Signal_OnlineOfflineRoutine routine);
/* Signal_NoticeRoutine also serves mute and forced offline and gets no event code, so a routine
   shared among the three could not tell which one happened. */
SIGNAL_API void SIGNAL_CALL Signal_SetKickoutNotifyCallBack(Signal_NoticeRoutine routine);
SIGNAL_API void SIGNAL_CALL Signal_SetliveNumNotifyCallBack(Signal_LiveNumRoutine routine);
SIGNAL_API void SIGNAL_CALL Signal_SetOnLiveNumGroupedNotifyCallBack(Signal_LiveNumGroupedRoutine routine);
SIGNAL_API void SIGNAL_CALL Signal_SetInviteAVReqNotifyCallBack(Signal_InviteAVReqRoutine routine);
SIGNAL_API void SIGNAL_CALL Signal_SetInviteAVRespNotifyCallBack(Signal_InviteAVRespRoutine routine);
SIGNAL_API void SIGNAL_CALL Signal_SetHandReqNotifyCallBack(Signal_HandRoutine routine);
/* Registration names are also used as text keys by the control functions in
   standin/control_api.cpp, so the spelling here and there must agree letter by letter; the
   compiler does not check the strings. */
SIGNAL_API void SIGNAL_CALL Signal_SetCannelHandReqNotifyCallBack(Signal_HandRoutine routine);
SIGNAL_API void SIGNAL_CALL Signal_SetHandRespNotifyCallBack(Signal_HandRespRoutine routine);
SIGNAL_API void SIGNAL_CALL Signal_SetliveNotifyCallBack(Signal_LiveRoutine routine);
SIGNAL_API void SIGNAL_CALL Signal_SetReceiveSignalCallback(Signal_ReceiveRoutine routine);
SIGNAL_API void SIGNAL_CALL Signal_SetOnMuteGroupMemberNotify(Signal_NoticeRoutine routine);
SIGNAL_API void SIGNAL_CALL Signal_SetChannelSwitchNotifyCallBack(Signal_ChannelSwitchRoutine routine);
SIGNAL_API void SIGNAL_CALL Signal_SetKickedOfflineCallback(Signal_NoticeRoutine routine);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KIV_SIGNAL_SDK_H */
