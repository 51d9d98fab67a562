// The host guide's examples against what the library produces: each
// scenario drives the exports on the stand-in until the library raises one
// event (or calls the out method with one method), and the guide's example
// for it must have the same keys and value types. The guide marks each
// example with <!-- example: event NAME --> or <!-- example: out NAME -->
// before its fenced block; "" in a block stands for the empty payload.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kiv_signal.h"
#include "manager/signal_manager.h"
#include "platform/platform.h"
#include "recording_host.h"
#include "standin/standin_control.h"
#include "standin_calls.h"

namespace {

using kivtest::RecordingHost;

// The guide's examples by "event NAME" or "out NAME".
std::map<std::string, std::string> guideExamples() {
    std::ifstream file("host-guide.md");
    EXPECT_TRUE(file.good()) << "host-guide.md is copied beside the tests by the build";
    const std::regex marker(R"(^<!-- example: (event|out) (\S+) -->$)");
    std::map<std::string, std::string> examples;
    std::string line;
    while (std::getline(file, line)) {
        std::smatch match;
        if (!std::regex_match(line, match, marker)) continue;
        const std::string key = match[1].str() + " " + match[2].str();
        std::getline(file, line);
        EXPECT_EQ(line.rfind("```", 0), 0u) << key << ": no fenced block after the marker";
        std::string block;
        while (std::getline(file, line) && line.rfind("```", 0) != 0) block += line + "\n";
        if (!block.empty()) block.pop_back();
        EXPECT_TRUE(examples.emplace(key, block).second) << key << " has two examples";
    }
    return examples;
}

// Keys and value types, recursively: {"code":integer} for {"code":0}.
std::string shapeOf(const Json::Value& value) {
    switch (value.type()) {
    case Json::nullValue: return "null";
    case Json::intValue:
    case Json::uintValue: return "integer";
    case Json::realValue: return "number";
    case Json::stringValue: return "string";
    case Json::booleanValue: return "boolean";
    case Json::arrayValue: {
        std::string shape = "[";
        for (const Json::Value& element : value) shape += shapeOf(element) + ",";
        return shape + "]";
    }
    case Json::objectValue: {
        std::string shape = "{";
        for (const std::string& name : value.getMemberNames())
            shape += "\"" + name + "\":" + shapeOf(value[name]) + ",";
        return shape + "}";
    }
    }
    return "?";
}

// The shape of a payload, or of the empty text.
std::string payloadShape(const std::string& text) {
    if (text.empty() || text == "\"\"") return "empty";
    Json::Value value;
    Json::CharReaderBuilder builder;
    builder["allowComments"] = false;
    builder["failIfExtra"] = true;
    std::string errors;
    std::istringstream stream(text);
    if (!Json::parseFromStream(builder, stream, &value, &errors)) return "not JSON: " + text;
    return shapeOf(value);
}

// A log line with its numbers (process and thread ids) left out.
std::string withoutNumbers(const std::string& line) {
    return std::regex_replace(line, std::regex("[0-9]+"), "N");
}

// ---- the scenarios ----------------------------------------------------

const char* const kStoredSignal =
    R"({"actns":[{"action":"hello","kivVersion":"1.0.0"}],"ruIds":["student-7"],)"
    R"("seq":1,"stype":0,"suId":"teacher-1","t":1703376000000})";

// A received signal; each has a number of its own, so that none is a repeat
// of another when the scenarios run in one process.
std::string receivedWith(int stype, const std::string& actions) {
    static int seq = 100;
    return R"({"actns":)" + actions + R"(,"ruIds":["student-7"],"seq":)" + std::to_string(++seq) +
           R"(,"stype":)" + std::to_string(stype) + R"(,"suId":"teacher-1","t":1703376000000})";
}

RecordingHost& host() { return RecordingHost::instance(); }

void enterRoom() {
    setConfig("text1", "text2", "text3", "student-7", "text5", "lesson-42");
    setVersion("1.0.0");
    ASSERT_EQ(enterSignalRoom(), 0);
    ASSERT_TRUE(host().waitForEvent("signal_enterRoomCallback"));
}

void enterAndWork() {
    enterRoom();
    ASSERT_EQ(startWork(0), 0);
}

// A scenario that enters the room first, so that the service's routines
// are registered, then lets the service fire.
std::function<void()> inRoom(std::function<void()> fire) {
    return [fire] {
        enterRoom();
        fire();
    };
}

void receive(const std::string& text) {
    enterAndWork();
    standin_deliverSignal(text.c_str());
}

// A tracked send, answered by a receipt that carries its receipt id.
void receiptAnswered() {
    enterAndWork();
    setUseReceipt(1);
    ASSERT_EQ(sendCustomSignal(R"({"receiverUserIds":["teacher-1"],"stype":1})",
                               R"([{"action":"hello"}])", "", "", 1),
              0);
    const std::string sentBody =
        kivtest::standinCallsOf("Signal_SendCustomSignal").at(0)["args"][0].asString();
    const std::string receiptId = kivtest::parseJson(sentBody)[0]["kivReceiptId"].asString();
    const std::string receipt = R"([{"kivReceiptId":")" + receiptId + R"("}])";
    standin_deliverSignal(receivedWith(5012, receipt).c_str());
}

// An outage the ordering worker measures as 10 s, on the test clock.
void longOutageWithFailedAreaQuery() {
    enterAndWork();
    standin_setAnswer("Signal_RangeQuerySignalling", false);
    kiv::platform::setTestClockFrozen(true);
    kiv::SignalManager& manager = kiv::SignalManager::instance();
    setNetWorkLive(0);
    const uint64_t polls = manager.orderingPolls();
    ASSERT_TRUE(host().waitFor([&] { return manager.orderingPolls() >= polls + 2; }));
    kiv::platform::setTestClockOffsetMs(10000);
    setNetWorkLive(1);
}

struct Scenario {
    std::string example;  // "event NAME" or "out NAME"
    std::function<void()> run;
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.example; }

std::vector<Scenario> scenarios() {
    return {
        {"event signal_enterRoomCallback", enterRoom},
        {"event signal_onSignalForceOffline", inRoom([] { standin_fireKickedOffline(""); })},
        {"event signal_onReceiveSignalCallback",
         [] { receive(receivedWith(0, R"([{"action":"hello","kivVersion":"1.0.0"}])")); }},
        {"event signal_onMidSignalCallback",
         [] {
             standin_addHistory(kStoredSignal, 1703376000000);
             enterRoom();
             startWork(1);
         }},
        {"event signal_onMidOverCallback", [] { startWork(0); }},
        {"event signal_remoteStartClassCallback", [] { receive(receivedWith(5001, "[]")); }},
        {"event signal_remotePauseClassCallback", [] { receive(receivedWith(5002, "[]")); }},
        {"event signal_remoteEndClassCallback", [] { receive(receivedWith(5003, "[]")); }},
        {"event signal_remoteResumeClassCallback", [] { receive(receivedWith(5004, "[]")); }},
        {"event signal_remoteCancelClassCallback", [] { receive(receivedWith(5011, "[]")); }},
        {"event signal_remoteControlRequestCallback",
         [] { receive(receivedWith(5009, R"([{"action":"share","kivVersion":"1.0.0"}])")); }},
        {"event signal_remoteControlReplyCallback",
         [] { receive(receivedWith(5010, R"([{"action":"accept","kivVersion":"1.0.0"}])")); }},
        {"event OnVersionCheckErrorMsg",
         [] { receive(receivedWith(1, R"([{"action":"hello","kivVersion":"1.0.0"}])")); }},
        {"event signal_msgtype_inner",
         inRoom([] { inviteAVReqNotify(1, 2, "teacher-1", 0, "{}"); })},
        {"event onReceiptResult", receiptAnswered},
        {"event checkMidMsgCallback",
         [] {
             standin_setAnswer("Signal_QuerySignalling", false);
             startWork(1);
         }},
        {"event checkAreaMsgCallback", longOutageWithFailedAreaQuery},
        {"event signal_onOnlineOfflineNotifyCallBack", inRoom([] {
             standin_fireOnlineOffline(1, "teacher-1", "Ms Teacher",
                                       "https://example.invalid/t.png", R"({"role":"teacher"})");
         })},
        {"event onlineNumNotifyCallBack", inRoom([] { standin_fireLiveNum(31); })},
        {"event signal_onLiveNumGroupedNotifyCallBack", inRoom([] {
             standin_fireLiveNumGrouped(31, R"(["teacher-1","student-7"])", R"({"students":30})");
         })},
        {"event signal_onliveNotifyCallBack", inRoom([] { standin_fireLive(1); })},
        {"event signal_onInviteAVReqNotifyCallBack", inRoom([] {
             standin_fireInviteAVReq(1, 2, "teacher-1", "Ms Teacher", R"({"data":{}})");
         })},
        {"event signal_onInviteAVRespNotifyCallBack",
         inRoom([] { standin_fireInviteAVResp(2, 1, "student-7", "Sam", "{}"); })},
        {"event signal_onHandReqNotifyCall",
         inRoom([] { standin_fireHandReq("student-7", "Sam", "{}"); })},
        {"event signal_onCannelHandReqNotifyCallBack",
         inRoom([] { standin_fireCannelHandReq("student-7", "Sam", "{}"); })},
        {"event signal_onHandRespNotifyCallBack",
         inRoom([] { standin_fireHandResp(1, "teacher-1", "Ms Teacher", "{}"); })},
        {"event signal_onChannelSwitchNotifyCallBack",
         inRoom([] { standin_fireChannelSwitch("backup"); })},
        {"out av_sendcustomMsg",
         [] {
             ASSERT_EQ(sendCustomSignal(R"({"receiverUserIds":["teacher-1"],"stype":1})",
                                        R"([{"action":"hello"}])", "", "", 1),
                       0);
         }},
        {"out common_log", [] { stopWork(); }},
    };
}

// What the library produced for the scenario's example: the first payload
// of that event, the first envelope or the first log line.
bool produced(const std::string& example, std::string& text) {
    const bool isEvent = example.rfind("event ", 0) == 0;
    const std::string name = example.substr(example.find(' ') + 1);
    return host().waitFor([&] {
        if (isEvent) {
            const auto events = host().eventsNamed(name);
            if (!events.empty()) text = events[0].payload;
            return !events.empty();
        }
        if (name == "common_log") {
            const auto lines = host().logs();
            if (!lines.empty()) text = lines[0].text;
            return !lines.empty();
        }
        for (const kivtest::HostOutCall& call : host().outCalls()) {
            if (call.method == name) {
                text = call.text;
                return true;
            }
        }
        return false;
    });
}

class GuideExample : public ::testing::TestWithParam<Scenario> {
protected:
    void SetUp() override {
        standin_reset();
        host().clear();
        registerOutMethod(&RecordingHost::out);
        registerNotifyCallback(&RecordingHost::notify);
    }

    void TearDown() override {
        exitSignalRoom();
        kiv::platform::setTestClockFrozen(false);
        kiv::platform::setTestClockOffsetMs(0);
        EXPECT_TRUE(standin_waitIdle(10000));
        registerNotifyCallback(nullptr);
        registerOutMethod(nullptr);
    }
};

TEST_P(GuideExample, HasTheShapeOfWhatTheLibraryProduces) {
    const Scenario& scenario = GetParam();
    const auto examples = guideExamples();
    const auto example = examples.find(scenario.example);
    ASSERT_NE(example, examples.end()) << "the guide has no example of " << scenario.example;
    scenario.run();
    std::string text;
    ASSERT_TRUE(produced(scenario.example, text)) << "the library produced no " << scenario.example;
    if (scenario.example == "out common_log") {
        EXPECT_EQ(withoutNumbers(example->second), withoutNumbers(text)) << text;
    } else {
        EXPECT_EQ(payloadShape(example->second), payloadShape(text))
            << "the library wrote " << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Guide, GuideExample, ::testing::ValuesIn(scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             std::string name = info.param.example;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// Every example in the guide belongs to a scenario, and every event the
// library raises has one: the 27 events and the two out-method calls.
TEST(Guide, ExamplesAreExactlyTheScenarios) {
    std::set<std::string> scenarioNames;
    for (const Scenario& scenario : scenarios()) scenarioNames.insert(scenario.example);
    std::set<std::string> exampleNames;
    for (const auto& example : guideExamples()) exampleNames.insert(example.first);
    EXPECT_EQ(exampleNames, scenarioNames);
    EXPECT_EQ(scenarioNames.size(), 27u + 2u);
}

}  // namespace
