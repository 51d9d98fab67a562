/*
 * Gathers what the signal service reports through its C callbacks into one Recorded value that
 * tests can wait on. The callbacks turn their arguments into text or numbers and hand record a
 * change, which is applied under the mutex before waiters are woken. They reach the recorder
 * through the single instance, and attach has to run before the events a test wants to see.
 */
#include "room_recorder.h"

#include "signal_sdk.h"
#include "standin/nats/nats_room_control.h"

namespace natstest {
namespace {

RoomRecorder& rec() {
    return RoomRecorder::instance();
}

// Building a std::string from null is undefined, so null becomes a visible marker.
std::string text(const char* t) {
    return t ? t : "(null)";
}

void onSignal(const char* json) {
    rec().record([&](Recorded& r) { r.signals.push_back(text(json)); });
}
void onOnlineOffline(int type, const char* user, const char*, const char*, const char*) {
    rec().record([&](Recorded& r) {
        r.presence.push_back(std::string(type == 1 ? "online " : "offline ") + text(user));
    });
}
void onLiveNum(int number) {
    rec().record([&](Recorded& r) { r.liveNumbers.push_back(number); });
}
void onHand(const char* user, const char*, const char* json) {
    rec().record([&](Recorded& r) { r.notes.push_back("hand " + text(user) + " " + text(json)); });
}
// Action 1 and type 2 from bob with {} are noted as "invite 1 2 bob {}".
void onInviteAVReq(int action, int avType, const char* user, const char*, const char* json) {
    rec().record([&](Recorded& r) {
        r.notes.push_back("invite " + std::to_string(action) + " " + std::to_string(avType) + " " +
                          text(user) + " " + text(json));
    });
}
void onKickout(const char*) {
    rec().record([&](Recorded& r) { r.notes.push_back("kickout"); });
}
void onConnection(int live, void*) {
    rec().record([&](Recorded& r) { r.connection.push_back(live); });
}

}  // namespace

RoomRecorder& RoomRecorder::instance() {
    // Never destroyed: the service's threads may still record while the
    // process exits.
    static RoomRecorder* const recorder = new RoomRecorder();
    return *recorder;
}

void RoomRecorder::attach() {
    Signal_SetReceiveSignalCallback(&onSignal);
    Signal_SetOnlineOfflineNotifyCallBack(&onOnlineOffline);
    Signal_SetliveNumNotifyCallBack(&onLiveNum);
    Signal_SetHandReqNotifyCallBack(&onHand);
    Signal_SetInviteAVReqNotifyCallBack(&onInviteAVReq);
    Signal_SetKickoutNotifyCallBack(&onKickout);
    natsroom_setConnectionRoutine(&onConnection, nullptr);
}

Recorded RoomRecorder::snapshot() {
    std::lock_guard<std::mutex> lock(mutex_);
    return recorded_;
}

// The condition runs with the mutex held, so it must not call snapshot or record. It is tested
// before any waiting, so events already recorded count.
bool RoomRecorder::waitFor(const std::function<bool(const Recorded&)>& condition,
                           std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return condition(recorded_); });
}

void RoomRecorder::record(const std::function<void(Recorded&)>& change) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        change(recorded_);
    }
    // Notifying after the unlock lets a woken waiter take the mutex at once.
    changed_.notify_all();
}

}  // namespace natstest
