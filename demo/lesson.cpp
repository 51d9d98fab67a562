// kiv-demo --lesson: the example host at its simplest. It loads kiv_signal by
// name, registers its two functions, enters a room on the stand-in service
// and plays a short lesson:
// the history fetched at start, live signals from a student (one of them
// only over the host's own transport), room notifications, and two signals
// that ask for a receipt, one answered and one not. Every event and log
// line is printed as it arrives.
#include <json/json.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "demo/host_library.h"
#include "demo/lesson.h"
#include "standin/standin_control.h"

namespace {

const char* const kTeacher = "teacher-1";
const char* const kStudent = "student-7";

std::mutex outputMutex;
std::condition_variable eventArrived;
std::vector<std::string> eventNames;      // guarded by `outputMutex`

bool parse(const std::string& text, Json::Value& value) {
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    return reader->parse(text.data(), text.data() + text.size(), &value, nullptr);
}

// The receipt id of the last signal sent through the service, as the
// receiver's library would read it from the delivered signal.
std::string lastSentReceiptId() {
    for (int i = standin_callCount() - 1; i >= 0; --i) {
        std::string text(static_cast<size_t>(standin_callText(i, nullptr, 0)), '\0');
        if (text.empty()) continue;
        standin_callText(i, &text[0], static_cast<int>(text.size()));
        text.pop_back();
        Json::Value call;
        if (!parse(text, call) || call["fn"].asString() != "Signal_SendCustomSignal") continue;
        Json::Value body;
        if (!parse(call["args"][0].asString(), body) || !body.isArray() || body.empty()) return "";
        return body[0].isObject() ? body[0].get("kivReceiptId", "").asString() : "";
    }
    return "";
}

void KIV_CALL printLog(const char* method, intptr_t value, const void* value2, int, void*, int) {
    std::lock_guard<std::mutex> lock(outputMutex);
    if (std::string(method) == "common_log") {
        std::printf("  log %s  %s\n", value == 0 ? "info " : "error",
                    static_cast<const char*>(value2));
    } else {
        std::printf("  out %s  %s\n", method, reinterpret_cast<const char*>(value));
    }
    std::fflush(stdout);
}

// What the code of a version check says: the library raises one for every
// action it receives, also when the versions agree.
const char* versionCheckMeaning(const char* payload) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const char* end = payload + std::strlen(payload);
    if (!reader->parse(payload, end, &value, nullptr) || !value.isObject() ||
        !value["code"].isInt())
        return "";
    switch (value["code"].asInt()) {
        case 100: return "the sender's version agrees with ours";
        case 101: return "the sender's major version differs";
        case 102: return "the sender's minor version differs";
        case 103: return "the sender's third number differs";
        case 104: return "no version to compare";
        default: return "";
    }
}

void KIV_CALL printEvent(const char* name, const char* payload, int, int) {
    std::lock_guard<std::mutex> lock(outputMutex);
    std::printf("event %s  %s\n", name, payload[0] != '\0' ? payload : "(no payload)");
    if (std::strcmp(name, "OnVersionCheckErrorMsg") == 0)
        std::printf("      (version check before delivery: %s)\n", versionCheckMeaning(payload));
    std::fflush(stdout);
    eventNames.push_back(name);
    eventArrived.notify_all();
}

// Waits until `count` events of that name have arrived.
bool waitForEvents(const std::string& name, size_t count, int seconds = 15) {
    std::unique_lock<std::mutex> lock(outputMutex);
    return eventArrived.wait_for(lock, std::chrono::seconds(seconds), [&] {
        size_t seen = 0;
        for (const std::string& event : eventNames) seen += event == name ? 1 : 0;
        return seen >= count;
    });
}

std::string studentSignal(int seq, const std::string& text) {
    return std::string(R"({"suId":")") + kStudent + R"(","seq":)" + std::to_string(seq) +
           R"(,"ruIds":[")" + kTeacher + R"("],"stype":1001,"t":)" +
           std::to_string(1767000000000 + seq) + R"(,"actns":[{"kivVersion":"1.0.0","text":")" +
           text + R"("}]})";
}

int fail(const char* what) {
    std::fprintf(stderr, "kiv-demo: %s\n", what);
    return 1;
}

void say(const char* what) {
    std::lock_guard<std::mutex> lock(outputMutex);
    std::printf("kiv-demo: %s\n", what);
    std::fflush(stdout);
}

// The lesson so far, kept by the service: fetched at start as mid messages.
void storeHistory() {
    standin_addHistory(studentSignal(1, "good morning").c_str(), 1767000000001);
    standin_addHistory(studentSignal(2, "I am ready").c_str(), 1767000000002);
}

// Live signals: 3 and 4 on the service road; 5 only over the host's own
// transport, so it fills the gap that 6 reveals.
void playStudentSignals(const kivhost::KivExports& kiv) {
    kiv.recvOtherRoadMsg(studentSignal(5, "the answer is 42").c_str());
    for (int seq : {3, 4, 6}) {
        const std::string text = studentSignal(seq, "live signal " + std::to_string(seq));
        standin_deliverSignal(text.c_str());
    }
}

void fireRoomNotifications() {
    standin_fireOnlineOffline(1, kStudent, "Mia", "https://example.invalid/mia.png", "{}");
    standin_fireLiveNum(12);
    standin_fireLiveNumGrouped(12, "[\"student-7\",\"student-8\"]", "{\"group\":1}");
    standin_fireHandReq("student-8", "Noah", "{\"reason\":\"question\"}");
    standin_fireHandResp(1, "student-8", "Noah", nullptr);
    standin_fireInviteAVResp(2, 1, kStudent, nullptr, "{}");
    standin_fireChannelSwitch("backup");
    standin_fireKickout("ignored by the library");
}

// The student's library answers a receipt request with a receipt signal.
void answerReceipt(const std::string& receiptId) {
    const std::string receipt = std::string(R"({"suId":")") + kStudent +
                                R"(","seq":7,"ruIds":[")" + kTeacher +
                                R"("],"stype":5012,"t":1767000000007,"actns":[{"kivReceiptId":")" +
                                receiptId + R"("}]})";
    standin_deliverSignal(receipt.c_str());
}

int sendWithReceipt(const kivhost::KivExports& kiv, const char* text) {
    const std::string body = std::string(R"([{"text":")") + text + R"("}])";
    return kiv.sendCustomSignal(R"({"receiverUserIds":["student-7"],"stype":1001})", body.c_str(),
                                "", "", 1);
}

}  // namespace

int runLesson() {
    kivhost::HostLibrary library;
    if (!library.load(kivhost::defaultLibraryName())) return fail(library.error().c_str());
    const kivhost::KivExports& kiv = library.exports();
    std::printf("kiv-demo: loaded %s\n", kivhost::defaultLibraryName());

    kiv.registerOutMethod(printLog);
    kiv.registerNotifyCallback(printEvent);
    kiv.setSignalLogPath("signal_sdk.log");
    kiv.setConfig("classroom-app", "session-token", "desktop", kTeacher, "", "room-42");
    kiv.setDimension("1280x720");
    kiv.setVersion("1.0.0");
    kiv.setUseReceipt(1);

    if (kiv.enterSignalRoom() != 0) return fail("the service refused room entry");
    if (!waitForEvents("signal_enterRoomCallback", 1)) return fail("no room entry result");

    say("starting work: the lesson's history comes first, then the live signals");
    storeHistory();
    kiv.startWork(1);
    if (!waitForEvents("signal_onMidOverCallback", 1)) return fail("the history did not arrive");
    playStudentSignals(kiv);
    if (!waitForEvents("signal_onReceiveSignalCallback", 4)) return fail("live signals missing");

    fireRoomNotifications();
    if (!standin_waitIdle(10000)) return fail("the room's notifications did not finish");
    std::printf("kiv-demo: online/offline notice returned %d\n",
                kiv.onlineOfflineNotify(1, 0, 0, 0, 0));

    say("sending a signal that student-7 answers with a receipt");
    if (sendWithReceipt(kiv, "please open page 12") != 0) return fail("the send was refused");
    answerReceipt(lastSentReceiptId());
    if (!waitForEvents("onReceiptResult", 1)) return fail("no receipt result arrived");

    say("sending a signal that nobody answers: two resends, then it is reported lost");
    if (sendWithReceipt(kiv, "are you there?") != 0) return fail("the send was refused");
    if (!waitForEvents("onReceiptResult", 2)) return fail("no receipt result arrived");

    kiv.stopWork();
    if (kiv.exitSignalRoom() != 0) return fail("the service refused the release");
    // Before the library is unloaded: from here on it calls nothing of ours.
    // The out method goes last, so that the exit's log lines still reach it.
    kiv.registerNotifyCallback(nullptr);
    kiv.registerOutMethod(nullptr);
    standin_waitIdle(10000);
    std::printf("kiv-demo: done\n");
    return 0;
}
