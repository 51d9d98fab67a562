// Routines and completions for the stand-in's tests: each records the call
// it gets, with its arguments as JSON (texts as strings, null as null,
// pointers as their address) and the thread it ran on.
#ifndef KIV_TESTS_STANDIN_RECORDING_ROUTINES_H
#define KIV_TESTS_STANDIN_RECORDING_ROUTINES_H

#include <json/value.h>

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "signal_sdk.h"

namespace standin_test {

struct Event {
    std::string routine;  // "completion", "requestDone", "receive", ...
    Json::Value args;
    std::thread::id thread;
};

// Thread-safe: routines add from the delivery thread, tests read.
class EventLog {
public:
    void add(const std::string& routine, Json::Value args);
    std::vector<Event> events() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;  // guarded by mutex_
};

EventLog& recordedEvents();

Json::Value text(const char* value);
template <typename Pointer>
Json::Value address(Pointer pointer) {
    return Json::Value(static_cast<Json::UInt64>(reinterpret_cast<std::uintptr_t>(pointer)));
}
Json::Value array(std::initializer_list<Json::Value> values);

void SIGNAL_CALL recordCompletion(int code, const char* msg, const char* data, void* userData);
void SIGNAL_CALL recordRequestDone(int code, const char* msg, const char* data,
                                   const char* method);

void SIGNAL_CALL recordOnlineOffline(int notifyType, const char* userId, const char* userName,
                                     const char* faceurl, const char* jsonStr);
void SIGNAL_CALL recordNotice(const char* text);
void SIGNAL_CALL recordLiveNum(int number);
void SIGNAL_CALL recordLiveNumGrouped(int total, const char* ulist, const char* details);
void SIGNAL_CALL recordInviteAVReq(int notifyType, int avType, const char* userId,
                                   const char* userName, const char* jsonString);
void SIGNAL_CALL recordInviteAVResp(int type, int irType, const char* userId,
                                    const char* userName, const char* jsonString);
void SIGNAL_CALL recordHand(const char* userId, const char* userName, const char* jsonString);
void SIGNAL_CALL recordHandResp(int result, const char* userId, const char* userName,
                                const char* jsonString);
void SIGNAL_CALL recordLive(int notifyType);
void SIGNAL_CALL recordReceive(const char* signalJson);
void SIGNAL_CALL recordChannelSwitch(const char* channelType);

}  // namespace standin_test

#endif  // KIV_TESTS_STANDIN_RECORDING_ROUTINES_H
