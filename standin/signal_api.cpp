// The service functions of signal_sdk.h. Each one records its call, then
// answers as configured; a completion of an accepted call goes to the
// service state, which fires or holds it. No completion or routine is ever
// called from inside these functions.
//
// Each function is one function-try-block: an exception (out of memory on a
// huge text) must not cross the C boundary, so the call answers false
// instead. It also keeps __func__ naming the function itself, which is the
// name the call log and the control interface use.
#include <cstdint>

#include "signal_sdk.h"
#include "standin/call_args.h"
#include "standin/service_state.h"

using standin::addressArg;
using standin::argList;
using standin::numberArg;
using standin::requestArg;
using standin::textArg;

namespace {

// Turns each C call of the service interface into an entry in one shared ServiceState and an
// answer read back from it. In the functions that report success, recordCall comes first, and its
// result is the configured answer that decides the rest: whether a completion is queued, a
// sequence number taken or a page written. Completions pass through queueCompletion or
// queueRequestDone, which wrap the C pointer in a closure for the state to run later. Both queries
// end in answerQuery, which prefers a scripted reply to the stored history. The registration
// functions hand their routine to the same state under their own name.
standin::ServiceState& state() {
    return standin::ServiceState::instance();
}

// Gives an empty JSON array, not the null a default Json::Value holds, so a call without arguments
// is logged with "args": [] like the other entries.
Json::Value noArgs() {
    return Json::Value(Json::arrayValue);
}

// The value getters answer their set value even when the call could not be
// recorded.
void recordWithoutAnswer(const char* function) noexcept {
    // This inner try ends a logging failure here. If it reached the getter's own handler instead,
    // a sequence number set to 41 would be answered as 0 just because the log could not grow.
    try {
        state().recordCall(function, noArgs());
    } catch (...) {
    }
}

// A null completion is never called, so it is not queued at all.
void queueCompletion(const char* function, bool accepted, Signal_Completion done,
                     void* userData) {
    if (!done) {
        return;
    }
    // The closure runs after the C call has returned, so it captures both pointers by value. It
    // adapts the three-argument completion of the state to the four-argument C one by adding
    // userData last. userData stays a bare pointer: whatever it points to must live until the
    // completion has run.
    standin::Completion completion = [done, userData](int code, const char* msg,
                                                      const char* data) {
        done(code, msg, data, userData);
    };
    // A refused call still hands over its completion, because the refused mode set for the
    // function decides what happens to it. In mode 2 the completion has to run before the call
    // answers false, so completeRefused can hold up the caller until the delivery thread is done
    // with it.
    if (accepted) {
        state().queueCompletion(function, std::move(completion));
    } else {
        state().completeRefused(function, std::move(completion));
    }
}

// The method text is the caller's and valid only during the call: it is copied.
void queueRequestDone(const char* function, bool accepted, Signal_RequestDone done,
                      const char* method) {
    // Differs from queueCompletion: a refused request stops here and never reaches
    // completeRefused, so only accepted requests have their completion called.
    if (!accepted || !done) {
        return;
    }
    // The copy is made while the closure is built, still inside the caller's call, and the closure
    // owns it. The pointer given to done therefore lasts only as long as the closure, and a
    // completion that needs the text later must copy it.
    state().queueCompletion(function, [done, method = standin::copyText(method)](
                                          int code, const char* msg, const char* data) {
        done(code, msg, data, standin::textPointer(method));
    });
}

// Answers a query from the first source that applies: a failed page for a refusal or null pointer,
// then the next scripted reply, then a page of the history. False can thus mean a failed page or a
// buffer that is too small, and *length tells them apart.
bool answerQuery(bool accepted, standin::QueryKind query, const standin::PageRequest& page,
                 char* buffer, int* length) {
    // Must stay ahead of takeQueryReply, which uses up a reply. With one reply scripted, a query
    // with a null buffer fails here and leaves that reply for the next valid query.
    if (!accepted || !buffer || !length) {
        return standin::failPage(length);
    }
    // A scripted reply ends the query here, so the observer hears only of pages that came from the
    // history.
    if (const auto scripted = state().takeQueryReply(query)) {
        return standin::writeScriptedReply(*scripted, buffer, length);
    }
    const std::string reply = state().historyPage(page);
    // A page that does not fit returns before the observer is told. If a 20-byte reply meets a
    // 16-byte buffer, the caller gets false and length 21, and a repeat with 21 bytes succeeds;
    // the observer sees one reply, not two.
    if (!standin::writeReply(reply, buffer, length)) {
        return false;
    }
    Json::Value request(Json::objectValue);
    request["pageNum"] = page.pageNum;
    // The cast selects the 64-bit constructor of Json::Value whatever integer type int64_t is on
    // the platform. A mid query does not set startTime, so its event carries the default of
    // PageRequest.
    request["startTime"] = static_cast<Json::Int64>(page.startTime);
    state().observe(query == standin::QueryKind::mid ? "midReply" : "areaReply", reply,
                    standin::compactJson(request));
    return true;
}

}  // namespace

extern "C" {

SIGNAL_API bool SIGNAL_CALL Signal_SetSignalLogPath(const char* path) try {
    return state().recordCall(__func__, argList({textArg(path)}));
} catch (...) {
    return false;
}

SIGNAL_API bool SIGNAL_CALL Signal_InitSignal(const char* text1, const char* text2,
                                              const char* text3, const char* userId,
                                              const char* text5, const char* scope,
                                              const char* dimension, Signal_Completion done,
                                              void* userData) try {
    // Log positions follow the parameter order, and tests read them by index: the seven texts are
    // 0 to 6, so dimension is args[6], and the two addresses come after them.
    const bool accepted = state().recordCall(
        __func__, argList({textArg(text1), textArg(text2), textArg(text3), textArg(userId),
                           textArg(text5), textArg(scope), textArg(dimension), addressArg(done),
                           addressArg(userData)}));
    // Queued only after the call is recorded, so a completion that runs at once on the delivery
    // thread still finds its call in the log.
    queueCompletion(__func__, accepted, done, userData);
    return accepted;
} catch (...) {
    return false;
}

SIGNAL_API void SIGNAL_CALL Signal_LimitSwitch(int on) try {
    // The function returns nothing, so an answer configured for it has no effect. The int is
    // logged as given, not reduced to true or false: 5 stays 5.
    state().recordCall(__func__, argList({on}));
} catch (...) {
}

SIGNAL_API void SIGNAL_CALL Signal_RetrieveSwitch(int on) try {
    state().recordCall(__func__, argList({on}));
} catch (...) {
}

SIGNAL_API bool SIGNAL_CALL Signal_JoinSignalGroup(Signal_Completion done, void* userData,
                                                   const char* extra) try {
    // Here the completion and its user data come first, so extra is args[2].
    const bool accepted = state().recordCall(
        __func__, argList({addressArg(done), addressArg(userData), textArg(extra)}));
    queueCompletion(__func__, accepted, done, userData);
    return accepted;
} catch (...) {
    return false;
}

SIGNAL_API bool SIGNAL_CALL Signal_ReleaseIMSignal(void) try {
    return state().recordCall(__func__, noArgs());
} catch (...) {
    return false;
}

SIGNAL_API int64_t SIGNAL_CALL Signal_GetSignalSeq(void) try {
    // Reading uses signalSeq; takeSignalSeq, which hands out the next number, is called only for
    // accepted sends.
    recordWithoutAnswer(__func__);
    return state().signalSeq();
} catch (...) {
    return 0;  // The state itself could not be created.
}

SIGNAL_API int64_t SIGNAL_CALL Signal_GetSignalTimeOffset(void) try {
    // The boolean from recordCall is dropped, so configuring a false answer does not change the
    // offset returned.
    recordWithoutAnswer(__func__);
    return state().timeOffset();
} catch (...) {
    return 0;
}

SIGNAL_API bool SIGNAL_CALL Signal_SendCustomSignal(const char* body, const char* base,
                                                    Signal_Completion done, void* userData,
                                                    int sendMode) try {
    const bool accepted = state().recordCall(
        __func__, argList({textArg(body), textArg(base), addressArg(done), addressArg(userData),
                           sendMode}));
    // A refused send uses up no number: after a reset, an accepted, a refused and another accepted
    // send take 1, nothing and 2. The 0 of a refused send is never reported, since the branch
    // below also requires acceptance.
    const std::int64_t seq = accepted ? state().takeSignalSeq() : 0;
    // The number is taken before this test because numbering must advance with or without an
    // observer; only the building of the JSON text is spared when nobody listens.
    if (accepted && state().observed()) {
        Json::Value send(Json::objectValue);
        send["seq"] = static_cast<Json::Int64>(seq);
        send["body"] = textArg(body);
        send["base"] = textArg(base);
        send["sendMode"] = sendMode;
        // Runs on the caller's thread before the completion is queued, so the observer knows of
        // the send before its completion can fire.
        state().observe("send", standin::compactJson(send), "");
    }
    queueCompletion(__func__, accepted, done, userData);
    return accepted;
} catch (...) {
    return false;
}

// A query that fails on an exception answers a failed page, so that the
// caller does not take its own buffer size for the size the reply needs.

SIGNAL_API bool SIGNAL_CALL Signal_QuerySignalling(const MidQueryRequest* request, char* buffer,
                                                   int* length) try {
    // Recorded before the null check, so a query with a null request still shows in the log.
    // lengthArg must also read *length now, before failPage or a reply can overwrite it: a caller
    // offering 4096 bytes is logged with 4096.
    const bool accepted = state().recordCall(
        __func__, argList({requestArg(request), addressArg(buffer), standin::lengthArg(length)}));
    if (!request) {
        return standin::failPage(length);
    }
    // Page number and size are copied unchecked; values of 0 or less are left to the history,
    // which answers them with an empty list.
    standin::PageRequest page;
    page.pageNum = request->pageNum;
    page.pageSize = request->pageSize;
    return answerQuery(accepted, standin::QueryKind::mid, page, buffer, length);
} catch (...) {
    return standin::failPage(length);
}

SIGNAL_API bool SIGNAL_CALL Signal_RangeQuerySignalling(const RangeQueryRequest* request,
                                                        char* buffer, int* length) try {
    const bool accepted = state().recordCall(
        __func__, argList({requestArg(request), addressArg(buffer), standin::lengthArg(length)}));
    if (!request) {
        return standin::failPage(length);
    }
    standin::PageRequest page;
    page.pageNum = request->pageNum;
    page.pageSize = request->pageSize;
    // The start time is what narrows an area query: with entries at 100 and 200, a startTime of
    // 200 returns only the second.
    page.startTime = request->startTime;
    // The kind also picks the scripted replies, so one pushed for "mid" is not used up here.
    return answerQuery(accepted, standin::QueryKind::area, page, buffer, length);
} catch (...) {
    return standin::failPage(length);
}

SIGNAL_API bool SIGNAL_CALL Signal_OnlineOfflineNotify(int notifyType, intptr_t value1,
                                                       intptr_t value2, intptr_t value3,
                                                       intptr_t value4, Signal_Completion done,
                                                       void* userData) try {
    // numberArg carries the pointer-sized values with their sign, so -12 is logged as -12 and not
    // as a large unsigned number.
    const bool accepted = state().recordCall(
        __func__, argList({notifyType, numberArg(value1), numberArg(value2), numberArg(value3),
                           numberArg(value4), addressArg(done), addressArg(userData)}));
    queueCompletion(__func__, accepted, done, userData);
    return accepted;
} catch (...) {
    return false;
}

SIGNAL_API bool SIGNAL_CALL Signal_InviteAVReqNotify(int action, int audioVideoType,
                                                     const char* userId, int value4,
                                                     const char* jsonText,
                                                     Signal_RequestDone done,
                                                     const char* method) try {
    // method is logged as text, while done is logged as an address. The text is read again for the
    // copy in queueRequestDone, still within this call.
    const bool accepted = state().recordCall(
        __func__, argList({action, audioVideoType, textArg(userId), value4, textArg(jsonText),
                           addressArg(done), textArg(method)}));
    queueRequestDone(__func__, accepted, done, method);
    return accepted;
} catch (...) {
    return false;
}

SIGNAL_API bool SIGNAL_CALL Signal_InviteAVRespNotify(int value1, int value2, int value3,
                                                      int value4, const char* jsonText,
                                                      Signal_RequestDone done,
                                                      const char* method) try {
    // Four plain integers precede the JSON text, which makes it args[4].
    const bool accepted = state().recordCall(
        __func__, argList({value1, value2, value3, value4, textArg(jsonText), addressArg(done),
                           textArg(method)}));
    queueRequestDone(__func__, accepted, done, method);
    return accepted;
} catch (...) {
    return false;
}

SIGNAL_API bool SIGNAL_CALL Signal_HandReqNotify(int value1, int value2, const char* jsonText,
                                                 Signal_RequestDone done,
                                                 const char* method) try {
    const bool accepted = state().recordCall(
        __func__,
        argList({value1, value2, textArg(jsonText), addressArg(done), textArg(method)}));
    queueRequestDone(__func__, accepted, done, method);
    return accepted;
} catch (...) {
    return false;
}

SIGNAL_API bool SIGNAL_CALL Signal_CannelHandReqNotify(int value1, int value2,
                                                       const char* jsonText,
                                                       Signal_RequestDone done,
                                                       const char* method) try {
    // The arguments have the same shape as those of Signal_HandReqNotify. Only __func__ keeps the
    // two apart, giving each its own answer and its own held completions.
    const bool accepted = state().recordCall(
        __func__,
        argList({value1, value2, textArg(jsonText), addressArg(done), textArg(method)}));
    queueRequestDone(__func__, accepted, done, method);
    return accepted;
} catch (...) {
    return false;
}

SIGNAL_API bool SIGNAL_CALL Signal_HandRespNotify(int value1, int value2, int value3,
                                                  const char* jsonText, Signal_RequestDone done,
                                                  const char* method) try {
    // Has one integer more than the two hand requests above, so the JSON text moves to args[3].
    const bool accepted = state().recordCall(
        __func__, argList({value1, value2, value3, textArg(jsonText), addressArg(done),
                           textArg(method)}));
    queueRequestDone(__func__, accepted, done, method);
    return accepted;
} catch (...) {
    return false;
}

// Registrations: each function's name is the key its routine is delivered
// under (see control_api.cpp).

SIGNAL_API void SIGNAL_CALL
Signal_SetOnlineOfflineNotifyCallBack(Signal_OnlineOfflineRoutine routine) try {
    // An exception leaves no trace for the caller because the function returns nothing;
    // standin_isRegistered tells whether the routine is set.
    state().registerRoutine(__func__, routine);
} catch (...) {
}

SIGNAL_API void SIGNAL_CALL Signal_SetKickoutNotifyCallBack(Signal_NoticeRoutine routine) try {
    // Two later registrations take the same Signal_NoticeRoutine type, so the compiler cannot
    // notice a mix-up: the name is the only thing that separates them.
    state().registerRoutine(__func__, routine);
} catch (...) {
}

SIGNAL_API void SIGNAL_CALL Signal_SetliveNumNotifyCallBack(Signal_LiveNumRoutine routine) try {
    state().registerRoutine(__func__, routine);
} catch (...) {
}

SIGNAL_API void SIGNAL_CALL
Signal_SetOnLiveNumGroupedNotifyCallBack(Signal_LiveNumGroupedRoutine routine) try {
    state().registerRoutine(__func__, routine);
} catch (...) {
}

SIGNAL_API void SIGNAL_CALL
Signal_SetInviteAVReqNotifyCallBack(Signal_InviteAVReqRoutine routine) try {
    state().registerRoutine(__func__, routine);
} catch (...) {
}

SIGNAL_API void SIGNAL_CALL
Signal_SetInviteAVRespNotifyCallBack(Signal_InviteAVRespRoutine routine) try {
    state().registerRoutine(__func__, routine);
} catch (...) {
}

SIGNAL_API void SIGNAL_CALL Signal_SetHandReqNotifyCallBack(Signal_HandRoutine routine) try {
    // Shares its routine type with the cancel registration that follows, so again only the key
    // tells the two routines apart.
    state().registerRoutine(__func__, routine);
} catch (...) {
}

SIGNAL_API void SIGNAL_CALL Signal_SetCannelHandReqNotifyCallBack(Signal_HandRoutine routine) try {
    state().registerRoutine(__func__, routine);
} catch (...) {
}

SIGNAL_API void SIGNAL_CALL Signal_SetHandRespNotifyCallBack(Signal_HandRespRoutine routine) try {
    state().registerRoutine(__func__, routine);
} catch (...) {
}

SIGNAL_API void SIGNAL_CALL Signal_SetliveNotifyCallBack(Signal_LiveRoutine routine) try {
    state().registerRoutine(__func__, routine);
} catch (...) {
}

SIGNAL_API void SIGNAL_CALL Signal_SetReceiveSignalCallback(Signal_ReceiveRoutine routine) try {
    state().registerRoutine(__func__, routine);
} catch (...) {
}

SIGNAL_API void SIGNAL_CALL Signal_SetOnMuteGroupMemberNotify(Signal_NoticeRoutine routine) try {
    state().registerRoutine(__func__, routine);
} catch (...) {
}

SIGNAL_API void SIGNAL_CALL
Signal_SetChannelSwitchNotifyCallBack(Signal_ChannelSwitchRoutine routine) try {
    state().registerRoutine(__func__, routine);
} catch (...) {
}

SIGNAL_API void SIGNAL_CALL Signal_SetKickedOfflineCallback(Signal_NoticeRoutine routine) try {
    // As __func__ is the key, renaming this or another registration function also changes the name
    // its routine is found by.
    state().registerRoutine(__func__, routine);
} catch (...) {
}

}  // extern "C"
