// What the stand-in's tests share: a fixture that starts every test from a
// reset service, readers for the call log and the query replies, and a gate
// that keeps the delivery thread busy while a test queues work behind it.
#ifndef KIV_TESTS_STANDIN_STANDIN_FIXTURE_H
#define KIV_TESTS_STANDIN_STANDIN_FIXTURE_H

#include <gtest/gtest.h>
#include <json/value.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "recording_routines.h"
#include "standin/standin_control.h"

namespace standin_test {

// Deadline of every wait; a passing run never comes near it.
constexpr int kDeadlineMs = 5000;

class StandinTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

Json::Value parseJson(const std::string& text);

std::string callText(int index);
Json::Value recordedCall(int index);
// The call log entry {"fn": function, "args": args}, comparable with
// recordedCall.
Json::Value expectedCall(const char* function, Json::Value args);

struct QueryResult {
    bool answered = false;
    int length = 0;     // *length after the call
    std::string reply;  // the NUL-terminated text, when answered
};

QueryResult queryMid(std::int32_t pageNum, std::int32_t pageSize, int bufferSize);
QueryResult queryArea(std::int64_t startTime, std::int32_t pageNum, std::int32_t pageSize,
                      int bufferSize);
// The "list" of a page reply; null when the reply is not a page.
Json::Value replyList(const QueryResult& result);

// Occupies the delivery thread with an auto completion of
// Signal_JoinSignalGroup that waits until open() (at most kDeadlineMs).
class DeliveryGate {
public:
    void block();
    void open();
    // After the delivery thread is idle: whether the completion saw the gate
    // open (rather than timing out), and the thread it ran on.
    bool completionSawOpen() const;
    std::thread::id completionThread() const;

private:
    static void SIGNAL_CALL waitForOpen(int code, const char* msg, const char* data,
                                        void* gate);

    mutable std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;                // guarded by mutex_
    bool sawOpen_ = false;             // guarded by mutex_
    std::thread::id completionThread_; // guarded by mutex_
};

}  // namespace standin_test

#endif  // KIV_TESTS_STANDIN_STANDIN_FIXTURE_H
