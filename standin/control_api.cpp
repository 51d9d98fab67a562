// The control functions of standin_control.h. Like the service functions,
// each is one function-try-block so that no exception crosses the C boundary.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include "standin/service_state.h"
#include "standin/standin_control.h"

using standin::copyText;
using standin::nameOf;
using standin::NullableText;
using standin::textPointer;

namespace {

standin::ServiceState& state() {
    return standin::ServiceState::instance();
}

// The size a text needs with its NUL, as the int the interface returns.
int neededSize(const std::string& text) {
    // A 5-character text gives 6 and an empty one gives 1, so 0 stays free to mean that there is
    // no text. A length of INT_MAX or more is capped at INT_MAX, since adding the NUL would
    // overflow the int.
    return text.size() >= static_cast<size_t>(INT_MAX) ? INT_MAX
                                                       : static_cast<int>(text.size() + 1);
}

// Strictly greater leaves room for the NUL: 5 characters fit in 6 bytes but not in 5. size > 0 is
// tested before the cast, which would turn a negative size into a huge one.
bool fitsIn(const std::string& text, const char* buffer, int size) {
    return buffer && size > 0 && static_cast<size_t>(size) > text.size();
}

// Queues a call of the routine registered through `registration`, with the
// call's texts copied into `call`.
template <typename Routine, typename Call>
void deliver(const char* registration, Call call) {
    // Routine must be the type that the named Signal_Set* function takes. The name is only a
    // string, so the compiler cannot notice a mismatch between the two.
    state().deliver<Routine>(registration, std::move(call));
}

// Matches the exact lower-case names. On false *kind is left unwritten, so the caller must test
// the result before it uses the kind.
bool parseQuery(const char* query, standin::QueryKind* kind) {
    const std::string name = nameOf(query);
    if (name == "mid") {
        *kind = standin::QueryKind::mid;
        return true;
    }
    if (name == "area") {
        *kind = standin::QueryKind::area;
        return true;
    }
    return false;
}

}  // namespace

extern "C" {

// Leaving the handler of a function-try-block ends the function normally, so a void control
// function that fails gives its caller no sign of it. Those with a result return an explicit
// fallback from the handler.
SIGNAL_API void SIGNAL_CALL standin_reset(void) try {
    state().reset();
} catch (...) {
}

// Settings are keyed by the function's name as text; with no result to return, a misspelt name
// goes unreported.
SIGNAL_API void SIGNAL_CALL standin_setAnswer(const char* function, bool answer) try {
    state().setAnswer(nameOf(function), answer);
} catch (...) {
}

SIGNAL_API void SIGNAL_CALL standin_setAutoComplete(const char* function, bool autoComplete,
                                                    int code) try {
    state().setAutoComplete(nameOf(function), autoComplete, code);
} catch (...) {
}

SIGNAL_API void SIGNAL_CALL standin_setRefusedCompletion(const char* function, int mode,
                                                         int code) try {
    state().setRefusedCompletion(nameOf(function), mode, code);
} catch (...) {
}

// context is handed on unread, so the caller has to keep what it points to alive for as long as
// the observer may be called.
SIGNAL_API void SIGNAL_CALL standin_setObserver(StandinObserver observer, void* context) try {
    state().setObserver(observer, context);
} catch (...) {
}

SIGNAL_API int SIGNAL_CALL standin_heldCompletions(const char* function) try {
    return state().heldCompletions(nameOf(function));
} catch (...) {
    return 0;
}

// msg and data are copied before they are handed over, because the completion runs on the delivery
// thread, possibly after this call has returned and the caller's texts are gone.
SIGNAL_API bool SIGNAL_CALL standin_completeHeld(const char* function, int code, const char* msg,
                                                 const char* data) try {
    return state().completeHeld(nameOf(function), code, copyText(msg), copyText(data));
} catch (...) {
    return false;
}

// Calls are only appended until the log is cleared, so each index below the returned count stays
// readable while further calls come in.
SIGNAL_API int SIGNAL_CALL standin_callCount(void) try {
    return state().callCount();
} catch (...) {
    return 0;
}

// Works in two steps: a call with a null buffer returns the needed size, and a second call with a
// buffer of that size gets the text. For a 40-character text both return 41.
SIGNAL_API int SIGNAL_CALL standin_callText(int index, char* buffer, int size) try {
    const auto text = state().callText(index);
    if (!text) {
        return 0;
    }
    // A buffer that is too small is left untouched rather than filled with a cut text; the caller
    // sees this from a result larger than its size.
    if (fitsIn(*text, buffer, size)) {
        std::memcpy(buffer, text->c_str(), text->size() + 1);
    }
    return neededSize(*text);
} catch (...) {
    return 0;
}

SIGNAL_API void SIGNAL_CALL standin_clearCalls(void) try {
    state().clearCalls();
} catch (...) {
}

SIGNAL_API void SIGNAL_CALL standin_setSignalSeq(int64_t seq) try {
    state().setSignalSeq(seq);
} catch (...) {
}

SIGNAL_API void SIGNAL_CALL standin_setTimeOffset(int64_t offset) try {
    state().setTimeOffset(offset);
} catch (...) {
}

// Deliveries: the registration names are those of the Signal_Set* functions
// in signal_api.cpp, which store the routines under their own names.

SIGNAL_API void SIGNAL_CALL standin_deliverSignal(const char* signalJson) try {
    // The lambda owns a copy of the text, since the routine runs later on the delivery thread. The
    // pointer it passes dies with the lambda, so a routine that keeps the text must copy it.
    deliver<Signal_ReceiveRoutine>("Signal_SetReceiveSignalCallback",
                                   [text = copyText(signalJson)](Signal_ReceiveRoutine routine) {
                                       routine(textPointer(text));
                                   });
} catch (...) {
}

SIGNAL_API void SIGNAL_CALL standin_fireOnlineOffline(int notifyType, const char* userId,
                                                      const char* userName, const char* faceurl,
                                                      const char* jsonStr) try {
    // The four texts are captured as separate copies and passed in the order of
    // Signal_OnlineOfflineRoutine. They share one type there, so a swapped pair would still
    // compile.
    deliver<Signal_OnlineOfflineRoutine>(
        "Signal_SetOnlineOfflineNotifyCallBack",
        [notifyType, userId = copyText(userId), userName = copyText(userName),
         faceurl = copyText(faceurl), json = copyText(jsonStr)](Signal_OnlineOfflineRoutine routine) {
            routine(notifyType, textPointer(userId), textPointer(userName), textPointer(faceurl),
                    textPointer(json));
        });
} catch (...) {
}

SIGNAL_API void SIGNAL_CALL standin_fireKickout(const char* text) try {
    deliver<Signal_NoticeRoutine>("Signal_SetKickoutNotifyCallBack",
                                  [text = copyText(text)](Signal_NoticeRoutine routine) {
                                      routine(textPointer(text));
                                  });
} catch (...) {
}

SIGNAL_API void SIGNAL_CALL standin_fireLiveNum(int number) try {
    deliver<Signal_LiveNumRoutine>("Signal_SetliveNumNotifyCallBack",
                                   [number](Signal_LiveNumRoutine routine) { routine(number); });
} catch (...) {
}

SIGNAL_API void SIGNAL_CALL standin_fireLiveNumGrouped(int total, const char* ulist,
                                                       const char* details) try {
    deliver<Signal_LiveNumGroupedRoutine>(
        "Signal_SetOnLiveNumGroupedNotifyCallBack",
        [total, ulist = copyText(ulist), details = copyText(details)](
            Signal_LiveNumGroupedRoutine routine) {
            routine(total, textPointer(ulist), textPointer(details));
        });
} catch (...) {
}

SIGNAL_API void SIGNAL_CALL standin_fireInviteAVReq(int notifyType, int avType,
                                                    const char* userId, const char* userName,
                                                    const char* jsonString) try {
    deliver<Signal_InviteAVReqRoutine>(
        "Signal_SetInviteAVReqNotifyCallBack",
        [notifyType, avType, userId = copyText(userId), userName = copyText(userName),
         json = copyText(jsonString)](Signal_InviteAVReqRoutine routine) {
            routine(notifyType, avType, textPointer(userId), textPointer(userName),
                    textPointer(json));
        });
} catch (...) {
}

SIGNAL_API void SIGNAL_CALL standin_fireInviteAVResp(int type, int irType, const char* userId,
                                                     const char* userName,
                                                     const char* jsonString) try {
    // This routine type equals that of the invitation request, so the registration name alone
    // decides which handler gets the call.
    deliver<Signal_InviteAVRespRoutine>(
        "Signal_SetInviteAVRespNotifyCallBack",
        [type, irType, userId = copyText(userId), userName = copyText(userName),
         json = copyText(jsonString)](Signal_InviteAVRespRoutine routine) {
            routine(type, irType, textPointer(userId), textPointer(userName), textPointer(json));
        });
} catch (...) {
}

SIGNAL_API void SIGNAL_CALL standin_fireHandReq(const char* userId, const char* userName,
                                                const char* jsonString) try {
    deliver<Signal_HandRoutine>(
        "Signal_SetHandReqNotifyCallBack",
        [userId = copyText(userId), userName = copyText(userName),
         json = copyText(jsonString)](Signal_HandRoutine routine) {
            routine(textPointer(userId), textPointer(userName), textPointer(json));
        });
} catch (...) {
}

SIGNAL_API void SIGNAL_CALL standin_fireCannelHandReq(const char* userId, const char* userName,
                                                      const char* jsonString) try {
    // Shares Signal_HandRoutine with standin_fireHandReq; the registration name alone sends it to
    // the withdrawal handler. Cannel must stay spelt as in the Signal_Set* function, or the key
    // would no longer match.
    deliver<Signal_HandRoutine>(
        "Signal_SetCannelHandReqNotifyCallBack",
        [userId = copyText(userId), userName = copyText(userName),
         json = copyText(jsonString)](Signal_HandRoutine routine) {
            routine(textPointer(userId), textPointer(userName), textPointer(json));
        });
} catch (...) {
}

SIGNAL_API void SIGNAL_CALL standin_fireHandResp(int result, const char* userId,
                                                 const char* userName,
                                                 const char* jsonString) try {
    deliver<Signal_HandRespRoutine>(
        "Signal_SetHandRespNotifyCallBack",
        [result, userId = copyText(userId), userName = copyText(userName),
         json = copyText(jsonString)](Signal_HandRespRoutine routine) {
            routine(result, textPointer(userId), textPointer(userName), textPointer(json));
        });
} catch (...) {
}

SIGNAL_API void SIGNAL_CALL standin_fireLive(int notifyType) try {
    deliver<Signal_LiveRoutine>("Signal_SetliveNotifyCallBack",
                                [notifyType](Signal_LiveRoutine routine) { routine(notifyType); });
} catch (...) {
}

SIGNAL_API void SIGNAL_CALL standin_fireMute(const char* text) try {
    // Kick-out, mute and forced offline differ only in this key, so a copied block needs its name
    // changed.
    deliver<Signal_NoticeRoutine>("Signal_SetOnMuteGroupMemberNotify",
                                  [text = copyText(text)](Signal_NoticeRoutine routine) {
                                      routine(textPointer(text));
                                  });
} catch (...) {
}

SIGNAL_API void SIGNAL_CALL standin_fireChannelSwitch(const char* channelType) try {
    deliver<Signal_ChannelSwitchRoutine>(
        "Signal_SetChannelSwitchNotifyCallBack",
        [text = copyText(channelType)](Signal_ChannelSwitchRoutine routine) {
            routine(textPointer(text));
        });
} catch (...) {
}

SIGNAL_API void SIGNAL_CALL standin_fireKickedOffline(const char* text) try {
    deliver<Signal_NoticeRoutine>("Signal_SetKickedOfflineCallback",
                                  [text = copyText(text)](Signal_NoticeRoutine routine) {
                                      routine(textPointer(text));
                                  });
} catch (...) {
}

// Takes the name of the Signal_Set* function, such as Signal_SetliveNumNotifyCallBack, not that of
// a standin_fire function.
SIGNAL_API bool SIGNAL_CALL standin_isRegistered(const char* registrationFunction) try {
    return state().isRegistered(nameOf(registrationFunction));
} catch (...) {
    return false;
}

SIGNAL_API void SIGNAL_CALL standin_addHistory(const char* signalText, int64_t time) try {
    state().addHistory(copyText(signalText), time);
} catch (...) {
}

SIGNAL_API void SIGNAL_CALL standin_clearHistory(void) try {
    state().clearHistory();
} catch (...) {
}

SIGNAL_API void SIGNAL_CALL standin_clearQueryReplies(void) try {
    state().clearQueryReplies();
} catch (...) {
}

// An unknown query name drops the reply without a sign, so a test with a misspelt name sees only
// that its reply is never used.
SIGNAL_API void SIGNAL_CALL standin_pushQueryReply(const char* query, bool answer, int length,
                                                   const char* text, bool terminate) try {
    standin::QueryKind kind;
    if (!parseQuery(query, &kind)) {
        return;
    }
    standin::ScriptedReply reply;
    reply.answer = answer;
    // Taken as given, not computed from the text, so a test can script a length that disagrees
    // with it, such as 6000 beside a 10-character text.
    reply.length = length;
    reply.text = standin::textOrEmpty(text);
    reply.terminate = terminate;
    state().pushQueryReply(kind, std::move(reply));
} catch (...) {
}

SIGNAL_API bool SIGNAL_CALL standin_waitIdle(int timeoutMs) try {
    // A negative timeout counts as 0, so -5 asks the same as 0.
    return state().waitIdle(std::chrono::milliseconds(std::max(timeoutMs, 0)));
} catch (...) {
    // Also the answer when the time runs out, so false does not tell the two apart.
    return false;
}

}  // extern "C"
