#include "recording_routines.h"

#include <utility>

namespace standin_test {

// The thread id is taken here, so a routine has to call this directly on the thread it was called
// on; handing the work to another thread would record the wrong one.
void EventLog::add(const std::string& routine, Json::Value args) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(Event{routine, std::move(args), std::this_thread::get_id()});
}

// Returns a copy made under the lock, so the caller can walk through it while routines go on
// adding.
std::vector<Event> EventLog::events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

void EventLog::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
}

// One log for the whole process, created on first use. Events stay in it until clear() is called.
EventLog& recordedEvents() {
    static EventLog log;
    return log;
}

// The null check comes first because a JSON string cannot be built from a null pointer. It also
// keeps null apart from "".
Json::Value text(const char* value) {
    return value ? Json::Value(value) : Json::Value(Json::nullValue);
}

// Starts as an array value, so an empty list gives [] and not null. The order of the values is
// kept, as the comparisons depend on it.
Json::Value array(std::initializer_list<Json::Value> values) {
    Json::Value list(Json::arrayValue);
    for (const Json::Value& value : values) {
        list.append(value);
    }
    return list;
}

void SIGNAL_CALL recordCompletion(int code, const char* msg, const char* data, void* userData) {
    recordedEvents().add("completion", array({code, text(msg), text(data), address(userData)}));
}

void SIGNAL_CALL recordRequestDone(int code, const char* msg, const char* data,
                                   const char* method) {
    // The method text is copied into the JSON value during the call, so the log stays valid after
    // the pointer is not.
    recordedEvents().add("requestDone", array({code, text(msg), text(data), text(method)}));
}

void SIGNAL_CALL recordOnlineOffline(int notifyType, const char* userId, const char* userName,
                                     const char* faceurl, const char* jsonStr) {
    recordedEvents().add("onlineOffline", array({notifyType, text(userId), text(userName),
                                                 text(faceurl), text(jsonStr)}));
}

// Used for several registrations that deliver a single text; "notice" alone does not tell which
// one fired.
void SIGNAL_CALL recordNotice(const char* value) {
    recordedEvents().add("notice", array({text(value)}));
}

void SIGNAL_CALL recordLiveNum(int number) {
    recordedEvents().add("liveNum", array({number}));
}

void SIGNAL_CALL recordLiveNumGrouped(int total, const char* ulist, const char* details) {
    recordedEvents().add("liveNumGrouped", array({total, text(ulist), text(details)}));
}

void SIGNAL_CALL recordInviteAVReq(int notifyType, int avType, const char* userId,
                                   const char* userName, const char* jsonString) {
    recordedEvents().add("inviteAVReq", array({notifyType, avType, text(userId), text(userName),
                                               text(jsonString)}));
}

void SIGNAL_CALL recordInviteAVResp(int type, int irType, const char* userId,
                                    const char* userName, const char* jsonString) {
    recordedEvents().add("inviteAVResp",
                         array({type, irType, text(userId), text(userName), text(jsonString)}));
}

void SIGNAL_CALL recordHand(const char* userId, const char* userName, const char* jsonString) {
    recordedEvents().add("hand", array({text(userId), text(userName), text(jsonString)}));
}

void SIGNAL_CALL recordHandResp(int result, const char* userId, const char* userName,
                                const char* jsonString) {
    recordedEvents().add("handResp",
                         array({result, text(userId), text(userName), text(jsonString)}));
}

void SIGNAL_CALL recordLive(int notifyType) {
    recordedEvents().add("live", array({notifyType}));
}

void SIGNAL_CALL recordReceive(const char* signalJson) {
    recordedEvents().add("receive", array({text(signalJson)}));
}

void SIGNAL_CALL recordChannelSwitch(const char* channelType) {
    recordedEvents().add("channelSwitch", array({text(channelType)}));
}

}  // namespace standin_test
