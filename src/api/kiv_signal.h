/*
 * kiv_signal: the signalling bridge of the classroom client.
 *
 * This is the one header a host includes. It declares the 24 exported
 * functions and the two host function types that the host registers.
 * Texts are NUL-terminated 8-bit texts, valid only during the call; the
 * library copies what it keeps. A null text pointer is treated as "".
 * Every function returns a status (0 = success) except getSignalSeq and
 * getSignalTimeOffset, which pass the service's values through.
 * Every setter may be called at any time, also while signals flow; later
 * reads take the whole new value.
 *
 * Unloading: once the library has started its threads it stays mapped
 * until the process ends, and its receipt threads go on after FreeLibrary
 * (resends, then "onReceiptResult" with -1), calling the host functions
 * registered at that time. Before unloading this library, or the module
 * that holds the host functions, call exitSignalRoom, then
 * registerOutMethod(NULL) and registerNotifyCallback(NULL), from a thread
 * outside every host function; from then on the library calls nothing of
 * the host's (see the two registrations below).
 */
#ifndef KIV_SIGNAL_H
#define KIV_SIGNAL_H

/* The library's version, set here and nowhere else: the build reads these
 * three numbers for the DLL's version resource and the CMake package. A
 * host can pass KIV_SIGNAL_VERSION_STRING to setVersion. */
#define KIV_SIGNAL_VERSION_MAJOR 1
#define KIV_SIGNAL_VERSION_MINOR 0
#define KIV_SIGNAL_VERSION_PATCH 0

#define KIV_SIGNAL_STRINGIFY_(x) #x
#define KIV_SIGNAL_STRINGIFY(x) KIV_SIGNAL_STRINGIFY_(x)
#define KIV_SIGNAL_VERSION_STRING                  \
    KIV_SIGNAL_STRINGIFY(KIV_SIGNAL_VERSION_MAJOR) "." \
    KIV_SIGNAL_STRINGIFY(KIV_SIGNAL_VERSION_MINOR) "." \
    KIV_SIGNAL_STRINGIFY(KIV_SIGNAL_VERSION_PATCH)

#include <stdint.h>

#if defined(_WIN32)
#define KIV_CALL __cdecl
#if defined(KIV_SIGNAL_BUILDING)
#define KIV_API /* the export table comes from kiv_signal.def alone */
#else
#define KIV_API __declspec(dllimport)
#endif
#else
#define KIV_CALL
#if defined(KIV_SIGNAL_BUILDING)
#define KIV_API __attribute__((visibility("default")))
#else
#define KIV_API
#endif
#endif

#ifdef __cplusplus
#include <string>
extern "C" {
#endif

/* Receives every event: its name, a JSON text (or ""), and two zeros. */
typedef void(KIV_CALL* NotifyCallback)(const char* eventName, const char* payload, int zero1,
                                       int zero2);

/* Receives log lines ("common_log": value = level 0/1, value2 = the line) and
 * outgoing signals for the host's own transport ("av_sendcustomMsg": value =
 * the envelope text pointer, context = the library's manager). */
typedef void(KIV_CALL* OutMethod)(const char* method, intptr_t value, const void* value2,
                                  int zero, void* context, int one);

/* Store fn (NULL unregisters); any thread, at any time, also from inside a
 * host function. A replacement returns at once: a call already running may
 * finish in the function it replaced. The registration that leaves both
 * functions NULL returns once no call of either that started before it is
 * still running on another thread, so it must not be made from a thread
 * that a running host function waits for; made from inside a host
 * function, it returns at once and other threads' calls may still run. */
KIV_API int KIV_CALL registerOutMethod(OutMethod fn);
KIV_API int KIV_CALL registerNotifyCallback(NotifyCallback fn);
KIV_API int KIV_CALL setSignalLogPath(const char* path);
KIV_API int KIV_CALL setConfig(const char* text1, const char* text2, const char* text3,
                               const char* text4, const char* text5, const char* text6);
KIV_API int KIV_CALL setDimension(const char* dimension);
KIV_API int KIV_CALL setVersion(const char* version);
KIV_API int KIV_CALL setUseReceipt(int useReceipt);
KIV_API int KIV_CALL setNetWorkLive(int live);
KIV_API int KIV_CALL enterSignalRoom(void);
KIV_API int KIV_CALL exitSignalRoom(void);
KIV_API int KIV_CALL startWork(int fetchMid);
KIV_API int KIV_CALL stopWork(void);
KIV_API int KIV_CALL setLastSignalTime(int64_t time);
KIV_API int KIV_CALL sendCustomSignal(const char* base, const char* body, const char* msgType,
                                      const char* method, int sendMode);
KIV_API int KIV_CALL recvOtherRoadMsg(const char* text);
KIV_API int KIV_CALL onlineOfflineNotify(int notifyType, intptr_t value1, intptr_t value2,
                                         intptr_t value3, intptr_t value4);
KIV_API int KIV_CALL inviteAVReqNotify(int action, int audioVideoType, const char* userId,
                                       int value4, const char* jsonText);
KIV_API int KIV_CALL inviteAVRespNotify(int value1, int value2, int value3, int value4,
                                        const char* jsonText);
KIV_API int KIV_CALL handReqNotify(int value1, int value2, const char* jsonText);
KIV_API int KIV_CALL cannelHandReqNotify(int value1, int value2, const char* jsonText);
KIV_API int KIV_CALL handRespNotify(int value1, int value2, int value3, const char* jsonText);
KIV_API int64_t KIV_CALL getSignalSeq(void);
KIV_API int64_t KIV_CALL getSignalTimeOffset(void);

#ifdef __cplusplus
} /* extern "C" */

/* Exported under its C++ decorated name: only hosts built with the same
 * standard library as the DLL can call it. */
KIV_API int KIV_CALL updateLastSignalTime(std::string text);
#endif

#endif /* KIV_SIGNAL_H */
