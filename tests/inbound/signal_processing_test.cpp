// The library's own handling of received signals, through the core.
#include "inbound/signal_processing.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core_fixture.h"
#include "manager/signal_manager.h"
#include "platform/platform.h"
#include "standin/standin_control.h"

namespace kiv {
namespace {

using kivtest::parseJson;
using kivtest::standinCallsOf;
using Events = std::vector<std::pair<std::string, std::string>>;
using Lines = std::vector<std::string>;

class Processing : public kivtest::CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        // The tables rest on these two values: "me" decides which receiver lists match, and 2.1.1
        // is the version that received ones are compared with.
        manager.config.ownUserId.store("me");
        manager.config.version.store("2.1.1");
    }

    // Calls the processor on the test's own thread, past intake and queue, so its events and log
    // lines can be read as soon as it returns, without waiting.
    bool process(const std::string& text) { return manager.processor.onSelfDealRecvMsg(text); }

    Events events() {
        Events named;
        for (const auto& event : host.events()) named.emplace_back(event.name, event.payload);
        return named;
    }

    SignalManager& manager = SignalManager::instance();
};

struct ProcessCase {
    const char* label;
    std::string text;
    // Independent of the events: a signal can raise version events here and still be left for the
    // host.
    bool handled;  // true: consumed here, false: for the host
    Events events;
    Lines logs;
};

void PrintTo(const ProcessCase& c, std::ostream* os) { *os << c.label; }

// Joins the fixture with the table, so that the plain tests below can use Processing without a
// parameter.
class ProcessingCases : public Processing, public ::testing::WithParamInterface<ProcessCase> {};

TEST_P(ProcessingCases, GiveTheirResultEventsAndLogLines) {
    EXPECT_EQ(process(GetParam().text), GetParam().handled);
    // Compares whole lists, so an additional event or a changed order fails the case as well as an
    // absent one.
    EXPECT_EQ(events(), GetParam().events);
    EXPECT_EQ(host.logMessages(), GetParam().logs);
    // No signal in the table may cause an answer, the returning receipts of stype 5012 included;
    // answering a receipt with a receipt could go on without end.
    EXPECT_TRUE(standinCallsOf("Signal_SendCustomSignal").empty());
}

// Logged for a signal to the user whose t is absent or negative. A signal that carries av, even as
// null, is not asked for its time and logs nothing.
const char* const kNoTime = "onReceiveSignal get timestamp failed.";
// The event expected for one compared action. Against 2.1.1, 2.1.1 gives 100, 3.0.0 gives 101
// (first component differs), 2.2.0 gives 102 (second), 2.1.5 gives 103 (third), and 104 stands for
// a version that cannot be compared, such as 2.1, a number or none at all.
const std::pair<std::string, std::string> version(int code) {
    return {"OnVersionCheckErrorMsg", "{\"code\":" + std::to_string(code) + "}"};
}

// An stype given as text counts by its leading digits, so "5001x" starts the class and "x5001"
// does not. 4294972297 is 2^32 + 5001 and must not be cut down to 5001. For 5009 and 5010 the
// version events of all actions come first, then one callback whose payload is the first action
// with the sender added as userId; an empty list or an action that is no object leaves userId
// alone. Actions that are no array raise nothing, yet the signal is consumed.
INSTANTIATE_TEST_SUITE_P(
    Signals, ProcessingCases,
    ::testing::Values(
        ProcessCase{"NotJson", "nope", true, {}, {"onReceiveSignalCallback: jsonString is not valid."}},
        ProcessCase{"NoReceivers", R"({"t":1})", true, {}, {"onSelfDealRecvMsg msg is not to curuser."}},
        ProcessCase{"OtherReceiver", R"({"ruIds":["you",5],"t":1})", true, {},
                    {"onSelfDealRecvMsg msg is not to curuser."}},
        ProcessCase{"ReceiverPrefixOnly", R"({"ruIds":["m","mee"],"t":1})", true, {},
                    {"onSelfDealRecvMsg msg is not to curuser."}},
        ProcessCase{"ReceiversNotArray", R"({"ruIds":"me","t":1})", true, {},
                    {"onSelfDealRecvMsg msg is not to curuser."}},
        ProcessCase{"Everybody", R"({"ruIds":[],"t":1})", false, {}, {}},
        ProcessCase{"ToMe", R"({"ruIds":[3,"me"],"t":1,"actns":[{}]})", false, {}, {}},
        ProcessCase{"NoTime", R"({"ruIds":[]})", false, {}, {kNoTime}},
        ProcessCase{"NegativeTime", R"({"ruIds":[],"t":-1})", false, {}, {kNoTime}},
        ProcessCase{"AvWithoutTime", R"({"ruIds":[],"av":null})", false, {}, {}},
        ProcessCase{"Unhandled2007", R"({"ruIds":[],"t":1,"stype":2007,"actns":[{"kivVersion":"1.0.0"}]})",
                    false, {}, {}},
        ProcessCase{"StartClass", R"({"ruIds":[],"t":1,"stype":5001})", true,
                    {{"signal_remoteStartClassCallback", ""}}, {"signal_remoteStartClassCallback"}},
        ProcessCase{"StartClassAsText", R"({"ruIds":[],"t":1,"stype":"5001x"})", true,
                    {{"signal_remoteStartClassCallback", ""}}, {"signal_remoteStartClassCallback"}},
        ProcessCase{"PauseClassLogsItsNumber", R"({"ruIds":[],"t":1,"stype":5002})", true,
                    {{"signal_remotePauseClassCallback", ""}}, {"5002"}},
        ProcessCase{"EndClass", R"({"ruIds":[],"t":1,"stype":5003})", true,
                    {{"signal_remoteEndClassCallback", ""}}, {"signal_remoteEndClassCallback"}},
        ProcessCase{"ResumeClass", R"({"ruIds":[],"t":1,"stype":5004})", true,
                    {{"signal_remoteResumeClassCallback", ""}}, {"signal_remoteResumeClassCallback"}},
        ProcessCase{"CancelClass", R"({"ruIds":[],"t":1,"stype":5011})", true,
                    {{"signal_remoteCancelClassCallback", ""}}, {"signal_remoteCancelClassCallback"}},
        ProcessCase{"StypeTextWithoutDigits", R"({"ruIds":[],"t":1,"stype":"x5001"})", false, {}, {}},
        ProcessCase{"StypeBeyondInt", R"({"ruIds":[],"t":1,"stype":4294972297})", false, {}, {}},
        ProcessCase{"StypeObject", R"({"ruIds":[],"t":1,"stype":{"a":5001}})", false, {}, {}},
        ProcessCase{"VersionsPerAction",
                    R"({"ruIds":[],"t":1,"stype":1,"actns":[{"kivVersion":"2.1.1"},{"kivVersion":"3.0.0"},{"kivVersion":"2.2.0"},{"kivVersion":"2.1.5"},{"kivVersion":"2.1"},{},{"kivVersion":7},5]})",
                    false,
                    {version(100), version(101), version(102), version(103), version(104),
                     version(104), version(104), version(104)},
                    {}},
        ProcessCase{"ActionsNotArray", R"({"ruIds":[],"t":1,"stype":1,"actns":{"kivVersion":"2.1.1"}})",
                    false, {}, {}},
        ProcessCase{"RemoteControlReply",
                    R"({"ruIds":[],"t":1,"stype":5010,"suId":"u7","actns":[{"kivVersion":"2.1.1","x":[1]},{}]})",
                    true,
                    {version(100), version(104),
                     {"signal_remoteControlReplyCallback", R"({"kivVersion":"2.1.1","userId":"u7","x":[1]})"}},
                    {R"(remoteControlReplyCallback:{"kivVersion":"2.1.1","userId":"u7","x":[1]})"}},
        ProcessCase{"RemoteControlRequestEmptyActions", R"({"ruIds":[],"t":1,"stype":5009,"suId":"u7","actns":[]})",
                    true, {{"signal_remoteControlRequestCallback", R"({"userId":"u7"})"}},
                    {R"(remoteControlRequestCallback:{"userId":"u7"})"}},
        ProcessCase{"RemoteControlWithoutSender", R"({"ruIds":[],"t":1,"stype":"5009","actns":[3]})",
                    true,
                    {version(104), {"signal_remoteControlRequestCallback", R"({"userId":null})"}},
                    {R"(remoteControlRequestCallback:{"userId":null})"}},
        ProcessCase{"RemoteControlActionsNotArray", R"({"ruIds":[],"t":1,"stype":5010,"actns":"x"})",
                    true, {}, {}},
        ProcessCase{"ReceiptWithoutId", R"({"ruIds":[],"t":1,"stype":5012,"actns":[{"kivReceiptId":5}]})",
                    false, {version(104)}, {}},
        ProcessCase{"ReceiptWithUnknownId", R"({"ruIds":[],"t":1,"stype":5012,"actns":[{"kivReceiptId":"r1"}]})",
                    true, {version(104)}, {}},
        ProcessCase{"ArraySignal", "[1,2]", true, {}, {"onSelfDealRecvMsg msg is not to curuser."}},
        ProcessCase{"NumberSignal", "12", true, {}, {"onSelfDealRecvMsg msg is not to curuser."}},
        ProcessCase{"DeepSignal", std::string(5000, '['), true, {},
                    {"onReceiveSignalCallback: jsonString is not valid."}}),
    [](const ::testing::TestParamInfo<ProcessCase>& info) { return info.param.label; });

TEST_F(Processing, TimeOfEachSignalRaisesTheLastSignalTime) {
    process(R"({"ruIds":[],"t":500})");
    // An earlier time must not pull the stored one back, since signals can arrive out of order.
    process(R"({"ruIds":[],"t":300})");
    EXPECT_EQ(manager.serverTime.lastSignalTime(), 500);
    process(R"({"ruIds":[],"t":900,"av":1})");
    process(R"({"ruIds":["you"],"t":900})");
    EXPECT_EQ(manager.serverTime.lastSignalTime(), 500) << "ignored: carries av, or not to me";
    // Written this way the number is parsed as a real one, and it still has to count as 900.
    process(R"({"ruIds":[],"t":9.0e2})");
    EXPECT_EQ(manager.serverTime.lastSignalTime(), 900);
}

TEST_F(Processing, WithoutAnOwnVersionEveryComparisonIsUnknown) {
    manager.config.version.store("");
    const struct {
        const char* own;
        const char* received;
        int code;
    } cases[] = {{"", "2.1.1", 104},      {"2.1.1", "2.1.1", 100}, {"2.1.1", "2.1.1.9", 100},
                 {"2..x.5", "2.0.0", 100}, {"2.1.1", "", 104},      {"2.1.1", "a.b.c", 101}};
    for (const auto& c : cases) {
        manager.config.version.store(c.own);
        EXPECT_EQ(manager.processor.compareVersion(c.received), c.code) << c.own << " " << c.received;
    }
    EXPECT_EQ(splitVersion("2..x.5"), (std::vector<int>{2, 0, 0, 5}));
    EXPECT_EQ(splitVersion("2.1"), (std::vector<int>{2, 1}));
    // Leading blanks and a sign are accepted, and a component too large for int stops at the
    // largest int instead of wrapping.
    EXPECT_EQ(splitVersion(" 3.-1.99999999999"), (std::vector<int>{3, -1, 2147483647}));
}

// The received version is read without making its list of components; it
// must read exactly what the list would hold.
TEST(VersionComponents, FirstThreeAreThoseOfTheWholeList) {
    for (const char* text : {"2.1.1", "2.1.1.9", "2..x.5", "2.1", "", ".", "..", "a.b.c",
                             " 3.-1.99999999999", "1.2.", "10.20.30"}) {
        const std::vector<int> all = splitVersion(text);
        // None of the texts contains a 7, so a component that was reported as read but never
        // written would show up in the comparison.
        int first[3] = {7, 7, 7};
        ASSERT_EQ(firstThreeComponents(text, first), all.size() >= 3) << text;
        // With fewer than three components only the false result is checked; what the array then
        // holds is left open.
        if (all.size() < 3) continue;
        EXPECT_EQ(std::vector<int>(first, first + 3), std::vector<int>(all.begin(), all.begin() + 3))
            << text;
    }
}

// The first copy goes to the host, the second is consumed as a repeat. Both are answered, because
// a repeat may mean that the sender never got the first answer. The answer goes to the signal's
// suId with stype 5012 and carries the received actions back, so the sender finds its own receipt
// id in them.
TEST_F(Processing, ReceiptRequestIsAnsweredAndItsRepeatNotDelivered) {
    const std::string signal =
        R"({"ruIds":["me"],"t":1,"stype":1,"suId":"u7","actns":[{"kivReceiptId":"r-1","kivVersion":"2.1.1"}]})";
    EXPECT_FALSE(process(signal));
    EXPECT_TRUE(process(signal)) << "a repeat within the retention is not delivered again";
    const auto answers = standinCallsOf("Signal_SendCustomSignal");
    ASSERT_EQ(answers.size(), 2u) << "each copy is answered";
    EXPECT_EQ(answers[0]["args"][1].asString(), R"({"receiverUserIds":["u7"],"stype":5012})");
    EXPECT_EQ(answers[0]["args"][0].asString(), R"([{"kivReceiptId":"r-1","kivVersion":"2.1.1"}])");
    EXPECT_EQ(answers[0]["args"][4].asInt(), 1);
    // Each answer also appears among the texts of the other road, once per copy.
    EXPECT_EQ(otherRoadTexts().size(), 2u);
}

// The sender's id is the number 7, which cannot be used as a receiver, so each copy logs a line
// instead of sending. Recognising the repeat does not depend on the answer: the second copy is
// still consumed.
TEST_F(Processing, ReceiptRequestFromASenderWithoutTextIdIsNotAnswered) {
    const std::string signal =
        R"({"ruIds":[],"t":1,"stype":1,"suId":7,"actns":[{"kivReceiptId":"r-2"}]})";
    EXPECT_FALSE(process(signal));
    EXPECT_TRUE(process(signal));
    EXPECT_TRUE(standinCallsOf("Signal_SendCustomSignal").empty());
    EXPECT_EQ(host.logMessages(), (Lines{"onReceiveSignalCallback:suId is not string.",
                                         "onReceiveSignalCallback:suId is not string."}));
}

TEST_F(Processing, ReturningReceiptClosesThePendingSend) {
    manager.config.useReceipt = true;
    ASSERT_EQ(manager.sender.sendCustomMsg(R"({"receiverUserIds":["u7"]})", "[{}]", "", "", true, 0), 0);
    // With receipts in use the sender adds an id to the first action, so the body that went to the
    // service differs from the "[{}]" passed in. The id is read from the recorded call, as the
    // test cannot know it beforehand.
    const std::string body = standinCallsOf("Signal_SendCustomSignal").at(0)["args"][0].asString();
    const std::string id = parseJson(body)[0]["kivReceiptId"].asString();
    host.clear();
    const std::string receipt = R"({"ruIds":["me"],"t":1,"stype":5012,"suId":"u7","actns":[{"kivReceiptId":")" + id + R"("}]})";
    // Consumed both times and not passed to the host. The id belongs to a pending send, which is
    // what sets this apart from the table's unknown id, where no result is raised.
    EXPECT_TRUE(process(receipt));
    EXPECT_TRUE(process(receipt));
    const auto results = host.eventsNamed("onReceiptResult");
    ASSERT_EQ(results.size(), 2u) << "a second receipt while still pending reports again";
    const Json::Value payload = parseJson(results[0].payload);
    EXPECT_EQ(payload["code"].asInt(), 0);
    // The result hands back the base as the caller gave it, but the body as it was sent, with the
    // receipt id inside.
    EXPECT_EQ(payload["base"].asString(), R"({"receiverUserIds":["u7"]})");
    EXPECT_EQ(payload["body"].asString(), body);
}

// The service may carry a signal, and its receiver answer it, before the
// send call returns. Here the answer is processed on another thread, as
// the ordering worker would, while the call is still in the service.
class EarlyReceipt : public Processing {
protected:
    void TearDown() override {
        // The offset belongs to the platform layer, not to the fixture, so it would shift the
        // clock for later tests if it stayed set.
        platform::setTestClockOffsetMs(0);
        Processing::TearDown();
    }

    // Static because the observer is a plain function pointer; the test object comes back through
    // context. It runs inside the service's send call, reads the receipt id out of the body being
    // sent and has the matching receipt processed before that call returns.
    static void SIGNAL_CALL answerFromInsideTheSend(const char* event, const char* text,
                                                    const char*, void* context) {
        if (std::string(event) != "send") return;
        EarlyReceipt& test = *static_cast<EarlyReceipt*>(context);
        const Json::Value send = parseJson(text);
        test.answeredId = parseJson(send["body"].asString())[0]["kivReceiptId"].asString();
        const std::string receipt =
            R"({"ruIds":["me"],"t":1,"stype":5012,"suId":"u7","actns":[{"kivReceiptId":")" +
            test.answeredId + R"("}]})";
        // Joining here holds the send until the answer is fully processed. The sender must
        // therefore track the send before it calls the service, and must not hold a lock during
        // the call that receipt processing needs; otherwise the answer would find nothing or the
        // join would never end.
        std::thread answerer([&] { test.process(receipt); });
        answerer.join();
    }

    std::vector<Json::Value> resultsOfTheAnsweredSend() {
        std::vector<Json::Value> results;
        for (const auto& event : host.eventsNamed("onReceiptResult")) {
            const Json::Value payload = parseJson(event.payload);
            // Picks out the results of this one send by its receipt id. An empty id would match
            // every body, so the test asserts that the id was filled in before it relies on this.
            if (payload["body"].asString().find(answeredId) != std::string::npos)
                results.push_back(payload);
        }
        return results;
    }

    std::string answeredId;  // written inside the send, read after it returned
};

TEST_F(EarlyReceipt, ClosesThePendingSendAndNothingIsResentOrGivenUp) {
    manager.config.useReceipt = true;
    standin_setObserver(&answerFromInsideTheSend, this);
    ASSERT_EQ(manager.sender.sendCustomMsg(R"({"receiverUserIds":["u7"]})", "[{}]", "", "", true, 0), 0);
    // Removed directly after the send, so that no later send reaches the callback with a pointer
    // to this test.
    standin_setObserver(nullptr, nullptr);
    ASSERT_FALSE(answeredId.empty());
    // One result already at this point means the receipt was matched during the send, not by
    // anything that ran afterwards.
    ASSERT_EQ(resultsOfTheAnsweredSend().size(), 1u) << "the answer found the send tracked";
    EXPECT_EQ(resultsOfTheAnsweredSend()[0]["code"].asInt(), 0);
    // Past both resends and the give-up, two resend passes at each step.
    for (int step = 0; step < 3; ++step) {
        // Each step adds 2000 ms to the offset, 6000 ms in all, so the test passes the deadlines
        // without sleeping through them.
        platform::setTestClockOffsetMs(platform::testClockOffsetMs() + 2000);
        // Read after the clock was moved. A pass already under way may have used the old time, so
        // the first one to finish proves nothing; the second began after the move.
        const uint64_t start = manager.receiptManager.resendPasses();
        ASSERT_TRUE(host.waitFor([&] { return manager.receiptManager.resendPasses() >= start + 2; }));
    }
    EXPECT_EQ(resultsOfTheAnsweredSend().size(), 1u) << "no -1 after the answer";
    // The single call is the send itself.
    EXPECT_EQ(standinCallsOf("Signal_SendCustomSignal").size(), 1u) << "nothing resent";
}

}  // namespace
}  // namespace kiv
