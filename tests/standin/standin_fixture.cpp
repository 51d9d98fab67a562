#include "standin_fixture.h"

#include <json/reader.h>
#include <json/writer.h>

#include <chrono>
#include <memory>
#include <vector>

namespace standin_test {

void StandinTest::SetUp() {
    standin_reset();
    recordedEvents().clear();
}

void StandinTest::TearDown() {
    standin_reset();
}

Json::Value parseJson(const std::string& text) {
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    // ADD_FAILURE marks the test failed but lets it run on, so callers get a null value after bad
    // text.
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
        ADD_FAILURE() << "not JSON: " << text << " (" << errors << ")";
        return Json::Value();
    }
    return value;
}

std::string callText(int index) {
    // The first call passes no buffer and only asks for the size, which has to count the
    // terminating NUL because the text is read back as a C string.
    const int size = standin_callText(index, nullptr, 0);
    if (size <= 0) {
        return std::string();
    }
    std::vector<char> buffer(static_cast<size_t>(size));
    standin_callText(index, buffer.data(), size);
    return std::string(buffer.data());
}

Json::Value recordedCall(int index) {
    return parseJson(callText(index));
}

Json::Value expectedCall(const char* function, Json::Value args) {
    Json::Value call(Json::objectValue);
    call["fn"] = function;
    call["args"] = std::move(args);
    // Through text and back, so that its numbers have the types the parser
    // gives the recorded call (JsonCpp tells 0 from 0u when comparing).
    Json::StreamWriterBuilder writer;
    return parseJson(Json::writeString(writer, call));
}

namespace {

template <typename Request, typename Query>
QueryResult runQuery(const Request& request, int bufferSize, Query query) {
    // At least one byte is allocated so that data() points to real storage; with bufferSize 0 the
    // query still gets a length of 0.
    std::vector<char> buffer(static_cast<size_t>(bufferSize > 0 ? bufferSize : 1));
    QueryResult result;
    result.length = bufferSize;
    result.answered = query(&request, buffer.data(), &result.length);
    if (result.answered) {
        result.reply = std::string(buffer.data());
    }
    return result;
}

}  // namespace

QueryResult queryMid(std::int32_t pageNum, std::int32_t pageSize, int bufferSize) {
    const MidQueryRequest request{pageNum, pageSize, "room"};
    return runQuery(request, bufferSize, Signal_QuerySignalling);
}

QueryResult queryArea(std::int64_t startTime, std::int32_t pageNum, std::int32_t pageSize,
                      int bufferSize) {
    const RangeQueryRequest request{"room", pageNum, pageSize, 0, startTime, 0};
    return runQuery(request, bufferSize, Signal_RangeQuerySignalling);
}

// An unanswered query leaves the reply empty, which parseJson reports as a test failure before
// null is returned.
Json::Value replyList(const QueryResult& result) {
    const Json::Value reply = parseJson(result.reply);
    if (!reply.isObject() || reply["code"] != 200 || !reply["data"]["list"].isArray()) {
        return Json::Value();
    }
    return reply["data"]["list"];
}

void DeliveryGate::block() {
    // The gate is passed as the callback's user data, so it must outlive the completion.
    ASSERT_TRUE(Signal_JoinSignalGroup(&DeliveryGate::waitForOpen, this, nullptr));
}

void DeliveryGate::open() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
    }
    opened_.notify_all();
}

bool DeliveryGate::completionSawOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sawOpen_;
}

std::thread::id DeliveryGate::completionThread() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return completionThread_;
}

void SIGNAL_CALL DeliveryGate::waitForOpen(int, const char*, const char*, void* gate) {
    DeliveryGate& self = *static_cast<DeliveryGate*>(gate);
    std::unique_lock<std::mutex> lock(self.mutex_);
    self.completionThread_ = std::this_thread::get_id();
    // Waiting releases the mutex so that open() can take it. The predicate also covers a gate
    // opened before the completion ran, and its last value is kept: false after a timeout.
    self.sawOpen_ = self.opened_.wait_for(lock, std::chrono::milliseconds(kDeadlineMs),
                                          [&self] { return self.open_; });
}

}  // namespace standin_test
