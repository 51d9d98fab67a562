// The 24 exported functions. Each stores a setting, forwards to an
// operation of the manager, or calls the service directly; none throws.
#include <exception>
#include <string>

#include "kiv_signal.h"
#include "base/kiv_log.h"
#include "host/host_callbacks.h"
#include "manager/room_entry.h"
#include "manager/signal_manager.h"
#include "outbound/interaction_requests.h"
#include "service/signal_sdk.h"

using kiv::SignalManager;

namespace {

// Every text argument is copied on entry; a null pointer reads as "".
std::string textArg(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// The manager, made on the first call of any export but the two
// registrations: making it starts the receipt manager's resend and purge
// threads.
SignalManager& manager() { return SignalManager::instance(); }

// For the exports that go to the service directly: they start the
// library's threads first, as every export that reaches the manager does.
void startLibraryThreads() { manager(); }

// Runs an export's body; an exception (only an allocation failure can get
// here) becomes the export's failure result instead of crossing the boundary.
template <typename Body>
auto guarded(decltype(std::declval<Body>()()) failure, Body body) noexcept {
    // The type of failure follows from what the body returns, so both paths give the host the same
    // kind of result. The function is noexcept: an exception that got past the handlers would end
    // the process, which is why the second one also takes types not derived from std::exception.
    try {
        return body();
    } catch (const std::exception&) {
        return failure;
    } catch (...) {
        return failure;
    }
}

// Each code serves both for a refusal by the service and for an exception caught by guarded, so
// the host sees a single failure result per export. The values are part of the contract in
// kiv_signal.h and cannot change without it.
constexpr int kLogPathRefused = -1;
constexpr int kEnterRefused = 1;
constexpr int kReleaseRefused = 2;
constexpr int kOnlineOfflineRefused = 200;

}  // namespace

extern "C" {

// Leaves the manager unmade, so a host can register its functions before any library thread
// exists, and can clear them without starting one.
KIV_API int KIV_CALL registerOutMethod(OutMethod fn) {
    return guarded(0, [&] {
        kiv::HostCallbacks::instance().registerOutMethod(fn);
        return 0;
    });
}

KIV_API int KIV_CALL registerNotifyCallback(NotifyCallback fn) {
    return guarded(0, [&] {
        kiv::HostCallbacks::instance().registerNotifyCallback(fn);
        return 0;
    });
}

KIV_API int KIV_CALL setSignalLogPath(const char* path) {
    return guarded(kLogPathRefused, [&] {
        // A named local, so that the pointer from c_str() stays valid for the whole of the
        // service's call.
        const std::string owned = textArg(path);
        startLibraryThreads();
        return Signal_SetSignalLogPath(owned.c_str()) ? 0 : kLogPathRefused;
    });
}

KIV_API int KIV_CALL setConfig(const char* text1, const char* text2, const char* text3,
                               const char* text4, const char* text5, const char* text6) {
    return guarded(0, [&] {
        kiv::SignalConfig& config = manager().config;
        config.configText1.store(textArg(text1));
        config.configText2.store(textArg(text2));
        config.configText3.store(textArg(text3));
        // The stores do not follow the order of the parameters: text 6 goes to queryScope before
        // text 4 goes to ownUserId. Match them by name when changing one.
        config.queryScope.store(textArg(text6));
        config.ownUserId.store(textArg(text4));
        config.configText5.store(textArg(text5));
        return 0;
    });
}

KIV_API int KIV_CALL setDimension(const char* dimension) {
    return guarded(0, [&] {
        manager().config.dimension.store(textArg(dimension));
        return 0;
    });
}

KIV_API int KIV_CALL setVersion(const char* version) {
    return guarded(0, [&] {
        manager().config.version.store(textArg(version));
        return 0;
    });
}

KIV_API int KIV_CALL setUseReceipt(int useReceipt) {
    return guarded(0, [&] {
        // Any non-zero number counts as true, negative ones included.
        manager().config.useReceipt.store(useReceipt != 0);
        return 0;
    });
}

KIV_API int KIV_CALL setNetWorkLive(int live) {
    return guarded(0, [&] {
        // Only the flag is stored here; the length of an outage is not measured in this call,
        // which returns at once.
        manager().config.netWorkLive.store(live != 0);
        return 0;
    });
}

KIV_API int KIV_CALL enterSignalRoom(void) {
    // The prefix picks the operation that takes the manager, not this export of the same name. An
    // exception gives 1, the same as a request refused at once.
    return guarded(kEnterRefused, [] { return kiv::enterSignalRoom(manager()); });
}

KIV_API int KIV_CALL exitSignalRoom(void) {
    return guarded(kReleaseRefused, [] {
        // The workers have to end before the service is released, or they could still be using it.
        // The result of stop is not looked at, so the release alone decides between 0 and 2.
        // Should stop throw, the release is skipped and the result is 2.
        manager().stop();
        return Signal_ReleaseIMSignal() ? 0 : kReleaseRefused;
    });
}

KIV_API int KIV_CALL startWork(int fetchMid) {
    return guarded(0, [&] { return manager().startWork(fetchMid != 0); });
}

KIV_API int KIV_CALL stopWork(void) {
    return guarded(0, [] { return manager().stop(); });
}

KIV_API int KIV_CALL setLastSignalTime(int64_t time) {
    return guarded(0, [&] {
        // The result is 0 whether or not the time was raised, so the host cannot tell a smaller
        // value from one that took effect.
        manager().serverTime.raise(time);
        return 0;
    });
}

KIV_API int KIV_CALL sendCustomSignal(const char* base, const char* body, const char* msgType,
                                      const char* method, int sendMode) {
    // A null text reaches the sender as "", which stands for [{}] as the body and for the defaults
    // as msgType and method. An exception is reported as not sent, like a refusal.
    return guarded(kiv::CustomSignalSender::kNotSent, [&] {
        return manager().sender.sendCustomMsg(textArg(base), textArg(body), textArg(msgType),
                                              textArg(method), true, sendMode);
    });
}

KIV_API int KIV_CALL recvOtherRoadMsg(const char* text) {
    return guarded(0, [&] {
        // The pointer goes on as it came, null included, and not through textArg. Handling null
        // and copying what is kept are therefore up to the intake, which must do both before this
        // call returns.
        manager().intake.recvOtherRoadMsg(text);
        return 0;
    });
}

KIV_API int KIV_CALL onlineOfflineNotify(int notifyType, intptr_t value1, intptr_t value2,
                                         intptr_t value3, intptr_t value4) {
    return guarded(kOnlineOfflineRefused, [&] {
        startLibraryThreads();
        if (!Signal_OnlineOfflineNotify(notifyType, value1, value2, value3, value4, nullptr,
                                        nullptr)) {
            return kOnlineOfflineRefused;
        }
        // Reached only once the service has accepted the notification. The line names notifyType
        // but leaves out the four values, which are passed on without being interpreted.
        KIV_LOG(kiv::kLogInfo, "onlineOfflineNotify::notifyType=" << notifyType);
        return 0;
    });
}

KIV_API int KIV_CALL inviteAVReqNotify(int action, int audioVideoType, const char* userId,
                                       int value4, const char* jsonText) {
    return guarded(kiv::kInviteRefused, [&] {
        // This request needs the manager's sender because it also sends a custom signal to userId.
        // The other four interaction requests go to the service alone and only make sure that the
        // threads are started.
        return kiv::inviteAVReq(manager().sender, action, audioVideoType, textArg(userId), value4,
                                textArg(jsonText));
    });
}

KIV_API int KIV_CALL inviteAVRespNotify(int value1, int value2, int value3, int value4,
                                        const char* jsonText) {
    // The failure value is the request's own refusal code, so an exception keeps the result within
    // the contract. This export and handReqNotify share kRequestRefused, while cannelHandReqNotify
    // and handRespNotify each have their own.
    return guarded(kiv::kRequestRefused, [&] {
        startLibraryThreads();
        return kiv::inviteAVResp(value1, value2, value3, value4, textArg(jsonText));
    });
}

KIV_API int KIV_CALL handReqNotify(int value1, int value2, const char* jsonText) {
    return guarded(kiv::kRequestRefused, [&] {
        startLibraryThreads();
        return kiv::handReq(value1, value2, textArg(jsonText));
    });
}

KIV_API int KIV_CALL cannelHandReqNotify(int value1, int value2, const char* jsonText) {
    return guarded(kiv::kCannelHandRefused, [&] {
        startLibraryThreads();
        return kiv::cannelHandReq(value1, value2, textArg(jsonText));
    });
}

KIV_API int KIV_CALL handRespNotify(int value1, int value2, int value3, const char* jsonText) {
    return guarded(kiv::kHandRespRefused, [&] {
        startLibraryThreads();
        return kiv::handResp(value1, value2, value3, textArg(jsonText));
    });
}

KIV_API int64_t KIV_CALL getSignalSeq(void) {
    // The result is a number of the service's and not a status, so there is no failure code to
    // give: an exception yields 0.
    return guarded(int64_t{0}, [] {
        startLibraryThreads();
        return Signal_GetSignalSeq();
    });
}

KIV_API int64_t KIV_CALL getSignalTimeOffset(void) {
    return guarded(int64_t{0}, [] {
        startLibraryThreads();
        return Signal_GetSignalTimeOffset();
    });
}

}  // extern "C"

// The string is passed by value and built by the caller, so an exception while copying it arises
// in the host's code, before guarded is entered. Only what happens inside the body is turned into
// 0.
KIV_API int KIV_CALL updateLastSignalTime(std::string text) {
    return guarded(0, [&] { return manager().serverTime.updateLastSignalTime(text); });
}
