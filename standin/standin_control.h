/*
 * Control interface of the stand-in signalling service.
 *
 * Tests and the demo script every answer of the service through these
 * functions; the product never includes this header. The interface keeps to
 * C types so that it crosses the DLL boundary on Windows without sharing a
 * C++ runtime.
 *
 * Threads: every completion, received signal and notification is delivered on
 * the stand-in's own delivery thread, in the order it was queued, never inside
 * the call that caused it.
 */
#ifndef KIV_STANDIN_CONTROL_H
#define KIV_STANDIN_CONTROL_H

#include "signal_sdk.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Waits for the delivery thread to be idle, then forgets every answer,
 * recorded call, held completion, scripted reply, stored history and
 * registered routine, and sets the sequence number and time offset to 0.
 * The wait is bounded (10 s) so that a routine that never returns cannot
 * hang it, and is skipped when called on the delivery thread itself. Held
 * completions are dropped without being called. */
SIGNAL_API void SIGNAL_CALL standin_reset(void);

/* The boolean answer of a Signal_* function, named without arguments
 * ("Signal_InitSignal"). Every function answers true until told otherwise. */
SIGNAL_API void SIGNAL_CALL standin_setAnswer(const char* function, bool answer);

/* Completions of accepted calls (Signal_InitSignal, Signal_JoinSignalGroup,
 * Signal_SendCustomSignal, Signal_OnlineOfflineNotify with a completion, and
 * the five interaction requests). By default each one is fired on the
 * delivery thread with the given code (0), msg "" and data "". With
 * autoComplete false they are held until standin_completeHeld fires them.
 * The mode counts from the next call on; completions already held stay held.
 * A call with a null completion pointer has no completion: nothing is fired
 * or held for it. An interaction request's method text is copied at the
 * call and passed to its completion. */
SIGNAL_API void SIGNAL_CALL standin_setAutoComplete(const char* function, bool autoComplete,
                                                    int code);
/* Completions of refused calls (those given a completion). mode 0: none is
 * ever fired (the default); 1: it is fired on the delivery thread after the
 * call returned false; 2: it has run on the delivery thread before the call
 * returns false. Either way it gets the given code, msg "" and data "". */
SIGNAL_API void SIGNAL_CALL standin_setRefusedCompletion(const char* function, int mode,
                                                         int code);
SIGNAL_API int SIGNAL_CALL standin_heldCompletions(const char* function);
/* Fires the oldest held completion of the function on the delivery thread;
 * false when none is held. msg and data may be null (passed as null). */
SIGNAL_API bool SIGNAL_CALL standin_completeHeld(const char* function, int code, const char* msg,
                                                 const char* data);

/* The call log: every call of a Signal_* function, in call order, as one
 * compact JSON object text {"fn": name, "args": [...]}. Texts are strings
 * (null pointers are null), numbers and booleans are numbers and booleans,
 * pointers (routines, completions, user data) are their address as an
 * integer (0 for null), a query request is an object of its fields (null for
 * a null request). A query's length argument is logged as the buffer size it
 * carried on entry (null for a null pointer). */
SIGNAL_API int SIGNAL_CALL standin_callCount(void);
/* Copies call `index` into buffer when it fits (size includes the NUL) and
 * returns the size it needs including the NUL; 0 when there is no such call. */
SIGNAL_API int SIGNAL_CALL standin_callText(int index, char* buffer, int size);
SIGNAL_API void SIGNAL_CALL standin_clearCalls(void);

/* Values of Signal_GetSignalSeq and Signal_GetSignalTimeOffset. Each accepted
 * Signal_SendCustomSignal takes the next sequence number, as the service
 * numbers its signals. */
SIGNAL_API void SIGNAL_CALL standin_setSignalSeq(int64_t seq);
SIGNAL_API void SIGNAL_CALL standin_setTimeOffset(int64_t offset);

/* Delivery through the registered routines, queued for the delivery thread.
 * Text pointers may be null and are passed on as null. A routine that is
 * not registered when the delivery runs is skipped. */
SIGNAL_API void SIGNAL_CALL standin_deliverSignal(const char* signalJson);
SIGNAL_API void SIGNAL_CALL standin_fireOnlineOffline(int notifyType, const char* userId,
                                                      const char* userName, const char* faceurl,
                                                      const char* jsonStr);
SIGNAL_API void SIGNAL_CALL standin_fireKickout(const char* text);
SIGNAL_API void SIGNAL_CALL standin_fireLiveNum(int number);
SIGNAL_API void SIGNAL_CALL standin_fireLiveNumGrouped(int total, const char* ulist,
                                                       const char* details);
SIGNAL_API void SIGNAL_CALL standin_fireInviteAVReq(int notifyType, int avType,
                                                    const char* userId, const char* userName,
                                                    const char* jsonString);
SIGNAL_API void SIGNAL_CALL standin_fireInviteAVResp(int type, int irType, const char* userId,
                                                     const char* userName,
                                                     const char* jsonString);
SIGNAL_API void SIGNAL_CALL standin_fireHandReq(const char* userId, const char* userName,
                                                const char* jsonString);
SIGNAL_API void SIGNAL_CALL standin_fireCannelHandReq(const char* userId, const char* userName,
                                                      const char* jsonString);
SIGNAL_API void SIGNAL_CALL standin_fireHandResp(int result, const char* userId,
                                                 const char* userName, const char* jsonString);
SIGNAL_API void SIGNAL_CALL standin_fireLive(int notifyType);
SIGNAL_API void SIGNAL_CALL standin_fireMute(const char* text);
SIGNAL_API void SIGNAL_CALL standin_fireChannelSwitch(const char* channelType);
SIGNAL_API void SIGNAL_CALL standin_fireKickedOffline(const char* text);

/* True when the routine registered through the named registration function
 * ("Signal_SetReceiveSignalCallback") is currently set. */
SIGNAL_API bool SIGNAL_CALL standin_isRegistered(const char* registrationFunction);

/* The stored history that both queries page through (pages of pageSize
 * entries, in the order added). The mid query returns every entry; the area
 * query returns the entries whose time is at or after its startTime. A page
 * reply is {"code":200,"data":{"list":[...]}} with one JSON string per
 * signal text (JSON null for a null text); a page past the end, and a page
 * number or size of 0 or less, has an empty list. A reply that does not
 * fit answers false with *length = the size it needs (NUL included); a reply
 * that fits leaves *length as it was. A query whose answer is set to false,
 * or whose request, buffer or length pointer is null, answers false with
 * *length = 0 (when length is not null) and takes no scripted reply. */
SIGNAL_API void SIGNAL_CALL standin_addHistory(const char* signalText, int64_t time);
SIGNAL_API void SIGNAL_CALL standin_clearHistory(void);

/* Scripted page answers, taken in order before the history answers them.
 * query is "mid" or "area". answer false: *length is set to `length`
 * (0 = failed page, else the size the reply needs). answer true: the text is
 * copied into the buffer, cut to the buffer's size; with terminate false no
 * NUL is written after it (with terminate true the text is cut one byte
 * shorter to leave room for the NUL). A null text is the empty text; any
 * other query name is ignored. */
SIGNAL_API void SIGNAL_CALL standin_pushQueryReply(const char* query, bool answer, int length,
                                                   const char* text, bool terminate);
/* Forgets the scripted page answers of both queries that were not taken. */
SIGNAL_API void SIGNAL_CALL standin_clearQueryReplies(void);

/* An observer of what the library asks of the service, for simulations that
 * answer like a real room. It is called synchronously, on the caller's
 * thread, after the call was recorded:
 *   "send"      text = {"seq": n, "body": ..., "base": ..., "sendMode": n} of
 *               an accepted Signal_SendCustomSignal, with the number it took;
 *   "midReply", "areaReply"
 *               text = the page reply a query was answered with (its request
 *               as {"pageNum", "startTime"} in request).
 * It must return quickly and must not call into the library. Null removes
 * it; standin_reset removes it too. */
typedef void(SIGNAL_CALL* StandinObserver)(const char* event, const char* text,
                                           const char* request, void* context);
SIGNAL_API void SIGNAL_CALL standin_setObserver(StandinObserver observer, void* context);

/* Waits until nothing is queued or running on the delivery thread; false
 * when timeoutMs passes first, and at once when called on the delivery
 * thread (from a routine or completion), which cannot become idle then. */
SIGNAL_API bool SIGNAL_CALL standin_waitIdle(int timeoutMs);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KIV_STANDIN_CONTROL_H */
