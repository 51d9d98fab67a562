/*
 * Drives the library as its host and ends the process on the first broken expectation.
 * setUpLibrary registers the two checking callbacks and enters the room once; each input then
 * begins with resetState, and runDispatch and runWorkers do the workers' steps on the calling
 * thread. The callbacks check whatever the library emits meanwhile, so a target needs no checks of
 * its own for events and log lines.
 */
#include "fuzz_host.h"

#include <json/json.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "kiv_signal.h"
#include "manager/signal_manager.h"
#include "standin/standin_control.h"

namespace kivfuzz {
namespace {

// Events whose payload is a peer's signal text handed on as it came. The
// library accepted it with its own reader, so that reader must accept it
// again; every other payload is written by the library and must be strict
// JSON.
bool isPassedOnSignal(const char* name) {
    return std::strcmp(name, "signal_onReceiveSignalCallback") == 0 ||
           std::strcmp(name, "signal_onMidSignalCallback") == 0;
}

void KIV_CALL onEvent(const char* name, const char* payload, int zero1, int zero2) {
    check(name != nullptr && payload != nullptr, "an event has a name and a payload");
    check(zero1 == 0 && zero2 == 0, "an event's last two arguments are zero", name);
    // An empty text is not JSON and would fail the check below.
    if (payload[0] == '\0') return;  // the events without a payload
    check(isValidJson(payload, !isPassedOnSignal(name)), "an event's payload is valid JSON",
          std::string(name) + ": " + payload);
}

void KIV_CALL onOut(const char* method, intptr_t value, const void* value2, int zero, void*,
                    int one) {
    check(method != nullptr, "the out method gets a method name");
    check(zero == 0 && one == 1, "the out method's fixed arguments", method);
    if (std::strcmp(method, "common_log") == 0) {
        check(value == 0 || value == 1, "a log level is 0 or 1");
        check(value2 != nullptr, "a log line is a text");
    } else if (std::strcmp(method, "av_sendcustomMsg") == 0) {
        // For this method the integer argument carries a pointer to the text; for common_log it is
        // the level.
        const char* envelope = reinterpret_cast<const char*>(value);
        check(envelope != nullptr && isValidJson(envelope, true),
              "the other road's envelope is valid JSON", envelope ? envelope : "(null)");
    } else {
        check(false, "the out method gets only logs and envelopes", method);
    }
}

}  // namespace

bool isValidJson(const std::string& text, bool strict) {
    Json::CharReaderBuilder builder;
    if (strict) Json::CharReaderBuilder::strictMode(&builder.settings_);
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    // The length is passed explicitly, so a NUL inside the text does not end it early. The error
    // text is dropped, as callers report the document itself.
    return reader->parse(text.data(), text.data() + text.size(), &value, nullptr);
}

void check(bool condition, const char* what, const std::string& detail) {
    if (condition) return;
    std::fprintf(stderr, "FUZZ CHECK FAILED: %s\n  %s\n", what, detail.c_str());
    // libFuzzer treats the abort as a crash and saves the input that led to it.
    std::abort();
}

void checkResult(int64_t result, std::initializer_list<int64_t> documented, const char* what) {
    for (const int64_t code : documented) {
        if (result == code) return;
    }
    check(false, what, "result " + std::to_string(result));
}

void setUpLibrary() {
    // Registered before the room is entered, so that what entering emits is checked too. The wait
    // at the end keeps those deliveries out of the first input.
    registerNotifyCallback(onEvent);
    registerOutMethod(onOut);
    setConfig("app", "token", "server", "me", "", "room-1");
    setVersion("2.3.4");
    setUseReceipt(1);
    standin_reset();
    checkResult(enterSignalRoom(), {0}, "the room is entered");
    waitForService();
}

void resetState() {
    // The room stays entered; the service forgets what an input left.
    waitForService();
    // Clearing comes after the wait: a delivery still under way could otherwise refill a queue
    // just emptied.
    standin_clearCalls();
    standin_clearQueryReplies();
    standin_clearHistory();
    kiv::SignalManager& manager = kiv::SignalManager::instance();
    manager.recv.clear();
    manager.dispatch.clear();
    kiv::OrderingState& ordering = manager.ordering;
    ordering.forgetKeys();
    ordering.lastSeqMap.clear();
    ordering.otherRoadCache.clear();
    // Targets change these flags, and the history target sets fetchMidOnStart, so both are put
    // back for each input.
    manager.config.netWorkLive.store(true);
    manager.config.fetchMidOnStart.store(false);
}

void waitForService() { check(standin_waitIdle(10000), "the service's delivery thread goes idle"); }

void runDispatch() {
    kiv::SignalManager& manager = kiv::SignalManager::instance();
    kiv::SignalMsgQueue records;
    // The queue is emptied into a local one first, then its records are handled in order.
    manager.dispatch.takeAll(records);
    for (const kiv::SignalMsgPtr& record : records) manager.hostDispatch.dealCustomMsg(*record);
}

void runWorkers() {
    // Runs first, so that records it queues for dispatch are handled in this call and not left for
    // the next.
    kiv::SignalManager::instance().orderingWorker.runCycle();
    runDispatch();
}

MaybeText maybeText(FuzzedDataProvider& data, size_t maxLength) {
    MaybeText text;
    // Null for one value in 16. Once the input is used up the provider returns the lower bound, 0,
    // so further texts are null as well.
    text.isNull = data.ConsumeIntegralInRange<int>(0, 15) == 0;
    if (!text.isNull) text.text = data.ConsumeRandomLengthString(maxLength);
    return text;
}

}  // namespace kivfuzz

// libFuzzer calls this once before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kivfuzz::setUpLibrary();
    return 0;
}
