/*
 * kiv_signal: the signalling bridge of the classroom client.
 *
 * This is the one header a host includes. It declares the 24 exported
 * functions and the two host function types that the host registers; each
 * declaration below states its contract. docs/host-guide.md is the full
 * reference: every result code, event and payload.
 *
 * Texts are NUL-terminated 8-bit texts, valid only during the call; the
 * library copies what it keeps. A null text pointer is treated as "".
 * Every function returns a status (0 = success) except getSignalSeq and
 * getSignalTimeOffset, which pass the service's values through. No export
 * throws.
 *
 * Threads: every export may be called from any thread, also from inside a
 * host function, except where its contract says otherwise. The library
 * calls the host functions from its own threads (the dispatch and ordering
 * workers, the resend worker), from the service's threads and from the
 * thread inside an export, with no lock of the library held. Two rules:
 *   - never call startWork, stopWork or exitSignalRoom from a host
 *     function that runs on the dispatch or the ordering worker: they wait
 *     for those two threads to end, and a thread cannot wait for itself;
 *   - never call exitSignalRoom from a host function that runs on the
 *     service's thread (the handler of "signal_onSignalForceOffline", say):
 *     it releases the service, which must not be released from inside its
 *     own call. Hand it to a thread of the host's.
 *
 * Unloading: once the library has started its threads it stays mapped
 * until the process ends, and its receipt threads go on after FreeLibrary
 * (resends, then "onReceiptResult" with -1), calling the host functions
 * registered at that time. Before unloading this library, or the module
 * that holds the host functions, call, from a thread outside every host
 * function: exitSignalRoom(), then registerNotifyCallback(NULL), then
 * registerOutMethod(NULL), the out method last so that the exit's log lines
 * still reach it. From then on the library calls nothing of the host's
 * (see the two registrations below).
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

/* Passes the path of the service's own log to the service (the library
 * itself writes no file). 0, or -1 when the service refuses the path.
 * Blocks for the service's call. */
KIV_API int KIV_CALL setSignalLogPath(const char* path);

/* Settings, each stored at once and read whole by whatever runs next; any
 * thread, at any time, also while signals flow. None blocks; each
 * returns 0.
 * setConfig: texts 1, 2, 3 and 5 are the service's, passed to it unchanged
 * by enterSignalRoom; text 4 is this user's id (received signals are
 * delivered when their receivers name it or nobody); text 6 is the scope of
 * the history queries. */
KIV_API int KIV_CALL setConfig(const char* text1, const char* text2, const char* text3,
                               const char* text4, const char* text5, const char* text6);
/* The service's dimension text, passed on by enterSignalRoom. */
KIV_API int KIV_CALL setDimension(const char* dimension);
/* This library's version as the host names it (KIV_SIGNAL_VERSION_STRING):
 * written into every custom signal sent, also into later resends, and
 * compared with the senders' ("OnVersionCheckErrorMsg"). */
KIV_API int KIV_CALL setVersion(const char* version);
/* Non-zero: ask for a receipt of each signal sent to exactly one receiver
 * ("onReceiptResult" 0 when it is answered, -1 after two resends). */
KIV_API int KIV_CALL setUseReceipt(int useReceipt);
/* The host's view of the network: 0 when it goes, non-zero when it comes
 * back. An outage of 10 s or more is recovered from the service's history. */
KIV_API int KIV_CALL setNetWorkLive(int live);

/* Starts room entry with the settings held now. 0: the service accepted the
 * request, and its outcome follows as one "signal_enterRoomCallback" event
 * ({"code":0} on success) on the service's thread; 1: refused at once, no
 * event. Blocks for the service's calls only. */
KIV_API int KIV_CALL enterSignalRoom(void);
/* Stops the two workers as stopWork does, then releases the service. 0, or
 * 2 when the service's release failed (the workers are stopped either way).
 * Raises no event. Blocks until the workers have ended, a host function
 * they run included. Never from a host function on a worker thread or on
 * the service's thread (see the top of this file), nor at the same time as
 * startWork or stopWork. */
KIV_API int KIV_CALL exitSignalRoom(void);
/* Stops the workers and discards what they held, then starts the dispatch
 * and ordering workers anew; received signals are delivered only while they
 * run. Non-zero fetchMid first delivers the stored history ("mid" signals),
 * closed by "signal_onMidOverCallback". Returns 0 once they are started.
 * Blocks while the old workers end; never from a host function on a worker
 * thread, nor at the same time as stopWork or exitSignalRoom. */
KIV_API int KIV_CALL startWork(int fetchMid);
/* Stops the workers and discards what they held; 0, also when nothing
 * runs. Blocks until they have ended; the same limits as startWork. */
KIV_API int KIV_CALL stopWork(void);
/* Raises the last signal time (the service's time stamp, ms, of the latest
 * signal seen; the area query after an outage starts from it) to time when
 * time is greater; a smaller value changes nothing. 0; never blocks. */
KIV_API int KIV_CALL setLastSignalTime(int64_t time);

/* Sends a custom signal: base is a JSON object (receivers, subtype), body a
 * JSON array of action objects ("" stands for [{}]); msgType and method
 * name the send ("" for the defaults); sendMode goes to the service, and 1
 * first hands a copy to the out method ("av_sendcustomMsg") for the host's
 * own transport, on the calling thread. 0: the service accepted the send;
 * 10: not sent (a body or base of the wrong shape, or the service refused).
 * Any thread, also from inside a host function ("onReceiptResult", say).
 * Blocks for the service's call. */
KIV_API int KIV_CALL sendCustomSignal(const char* base, const char* body, const char* msgType,
                                      const char* method, int sendMode);
/* Hands in one signal text that the host's own transport delivered; the
 * ordering worker takes it from there (order, gaps, repeats). Always 0,
 * whatever the text holds; never blocks on the workers. */
KIV_API int KIV_CALL recvOtherRoadMsg(const char* text);
/* Passes notifyType and the four values, unchanged and in order, to the
 * service's online/offline notification. 0, or 200 when the service
 * refuses. Blocks for the service's call. */
KIV_API int KIV_CALL onlineOfflineNotify(int notifyType, intptr_t value1, intptr_t value2,
                                         intptr_t value3, intptr_t value4);

/* The five interaction requests write "priority" into jsonText (1 for the
 * invitations, 2 for the hand requests; "" becomes {"priority":N}) and pass
 * it with their values, in order, to the service; a text that is JSON but
 * not an object is refused. Each blocks for the service's call; the
 * completions are not reported. Results: 0, or the request's own code when
 * refused.
 * inviteAVReqNotify: 10 refused, or its custom signal (subtype 2011) to
 * userId not sent; an accepted one raises "signal_msgtype_inner" when that
 * signal's send completes. */
KIV_API int KIV_CALL inviteAVReqNotify(int action, int audioVideoType, const char* userId,
                                       int value4, const char* jsonText);
/* 202 refused. */
KIV_API int KIV_CALL inviteAVRespNotify(int value1, int value2, int value3, int value4,
                                        const char* jsonText);
/* 202 refused. */
KIV_API int KIV_CALL handReqNotify(int value1, int value2, const char* jsonText);
/* 205 refused. */
KIV_API int KIV_CALL cannelHandReqNotify(int value1, int value2, const char* jsonText);
/* 204 refused. */
KIV_API int KIV_CALL handRespNotify(int value1, int value2, int value3, const char* jsonText);

/* The service's current sequence number, unchanged (signals sent carry it
 * plus one). Blocks for the service's call. */
KIV_API int64_t KIV_CALL getSignalSeq(void);
/* The service's time offset, unchanged. Blocks for the service's call. */
KIV_API int64_t KIV_CALL getSignalTimeOffset(void);

#ifdef __cplusplus
} /* extern "C" */

/* Raises the last signal time from text, a JSON object whose member "mb"
 * holds a signal text: its "t", as setLastSignalTime does. Always 0; never
 * blocks. Exported under its C++ decorated name: only hosts built with the
 * same standard library as the DLL can call it; others use
 * setLastSignalTime. */
KIV_API int KIV_CALL updateLastSignalTime(std::string text);
#endif

#endif /* KIV_SIGNAL_H */
