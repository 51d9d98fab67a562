// Sending custom signals: what reaches the service and the other road.
#include "outbound/custom_signal_sender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <new>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core_fixture.h"
#include "base/entry_guard.h"
#include "core/json_codec.h"
#include "manager/signal_manager.h"
#include "outbound/guid_text.h"
#include "platform/platform.h"

namespace kiv {
namespace {

using kivtest::parseJson;
using kivtest::standinCallsOf;

const std::string kDeeplyNested(3000, '[');
const std::string kOneReceiver = R"({"receiverUserIds":["u2"],"stype":1})";
// The third group is lower case while the others are upper case, as formatGuidText writes them.
const std::regex kGuidForm("[0-9A-F]{8}-[0-9A-F]{4}-[0-9a-f]{4}-[0-9A-F]{4}-[0-9A-F]{12}");

class Sender : public kivtest::CoreFixture {
protected:
    // With a fixed version and receipts off, the sent text is fully predictable and can be
    // compared whole. Tests that want a receipt id switch useReceipt on themselves.
    void SetUp() override {
        CoreFixture::SetUp();
        manager.config.version.store("2.0.1");
        manager.config.useReceipt = false;
    }

    // The clock offset outlives a single test, so it goes back to zero here even when a test
    // stopped at a failed assertion.
    void TearDown() override {
        platform::setTestClockOffsetMs(0);
        CoreFixture::TearDown();
    }

    // withReceipt defaults to true, which leaves config.useReceipt as the switch that decides in
    // most tests. The default sendMode 0 uses the service road alone.
    int send(const std::string& base, const std::string& body, int sendMode = 0,
             const std::string& msgType = "", bool withReceipt = true) {
        return manager.sender.sendCustomMsg(base, body, msgType, "m", withReceipt, sendMode);
    }

    // The body and base texts of every send the service got.
    std::vector<std::string> serviceBodies() {
        // The service takes the body as argument 0 and the base as argument 1, the reverse of
        // send(). Refused calls are recorded too, so an entry here doesn't mean that the service
        // accepted the signal.
        std::vector<std::string> bodies;
        for (const Json::Value& call : standinCallsOf("Signal_SendCustomSignal"))
            bodies.push_back(call["args"][0].asString());
        return bodies;
    }
    // Needs at least one recorded call, since back() on an empty list is undefined. Assert that
    // the send succeeded first.
    std::string lastServiceBase() {
        return standinCallsOf("Signal_SendCustomSignal").back()["args"][1].asString();
    }

    SignalManager& manager = SignalManager::instance();
};

struct BodyCase {
    const char* body;
    const char* sent;
};

class SenderBodies : public Sender, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(SenderBodies, StampsTheVersionIntoEveryAction) {
    ASSERT_EQ(send(kOneReceiver, GetParam().body), 0);
    EXPECT_EQ(serviceBodies(), std::vector<std::string>{GetParam().sent});
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, SenderBodies,
    ::testing::Values(BodyCase{"", R"([{"kivVersion":"2.0.1"}])"}, BodyCase{"[]", "[]"},
                      BodyCase{R"([{"a":1},null])",
                               R"([{"a":1,"kivVersion":"2.0.1"},{"kivVersion":"2.0.1"}])"},
                      BodyCase{R"([{"kivVersion":"old","t":"\u00e9"}])",
                               "[{\"kivVersion\":\"2.0.1\",\"t\":\"\xC3\xA9\"}]"}));

struct RefusalCase {
    const char* base;
    const char* body;
    const char* log;
};

class SenderRefusals : public Sender, public ::testing::WithParamInterface<RefusalCase> {};

// Uses sendMode 1 so that a copy slipping out on the other road would show as well. The 3000 open
// brackets must end in the ordinary parse refusal and not in an exception from the parser. A base
// that parses to something other than an object, null included, is refused, whereas one that
// doesn't parse at all is let through.
TEST_P(SenderRefusals, RefusesBeforeEitherRoad) {
    EXPECT_EQ(send(GetParam().base, GetParam().body, 1), 10);
    EXPECT_TRUE(standinCallsOf("Signal_SendCustomSignal").empty());
    EXPECT_TRUE(otherRoadTexts().empty());
    const auto lines = host.logs();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 1);
    EXPECT_EQ(lines[0].message, GetParam().log);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, SenderRefusals,
    ::testing::Values(
        RefusalCase{"{}", "not json", "sendCustomMsgBySignal,json parse failed;"},
        RefusalCase{"{}", kDeeplyNested.c_str(), "sendCustomMsgBySignal,json parse failed;"},
        RefusalCase{"{}", R"({"a":1})", "sendCustomMsgBySignal,msg is not array;"},
        RefusalCase{"{}", "5", "sendCustomMsgBySignal,msg is not array;"},
        RefusalCase{"{}", "[1]", "sendCustomMsgBySignal,action is not object;"},
        RefusalCase{"{}", R"([{},[]])", "sendCustomMsgBySignal,action is not object;"},
        RefusalCase{"[1]", "[{}]", "sendCustomMsgBySignal,base is not object;"},
        RefusalCase{"\"text\"", "[{}]", "sendCustomMsgBySignal,base is not object;"},
        RefusalCase{"null", "[{}]", "sendCustomMsgBySignal,base is not object;"}));

TEST_F(Sender, ServiceGetsTheCallersBaseByteForByteAndLogsTheSend) {
    const std::string base = "{ \"receiverUserIds\" : [ ] , \"note\":\"a\\u0041\" }";
    ASSERT_EQ(send(base, "[{}]", 0), 0);
    EXPECT_EQ(lastServiceBase(), base);
    const Json::Value call = standinCallsOf("Signal_SendCustomSignal").at(0);
    EXPECT_EQ(call["args"][4].asInt(), 0);
    EXPECT_EQ(host.logMessages(), std::vector<std::string>{
                                      "sendCustomMsg msgKey=,base=" + base +
                                      ",body=[{\"kivVersion\":\"2.0.1\"}]"});
    EXPECT_TRUE(otherRoadTexts().empty()) << "only sendMode 1 uses the other road";
}

// Without a parsed base there is no object to stamp, so the other road's envelope carries a null
// base and no seq, while the service still gets the raw text.
TEST_F(Sender, UnparsableBaseStillReachesTheService) {
    ASSERT_EQ(send("not json", "[{}]", 1), 0);
    EXPECT_EQ(lastServiceBase(), "not json");
    EXPECT_EQ(otherRoadTexts(),
              std::vector<std::string>{R"({"base":null,"body":{"actions":[{"kivVersion":"2.0.1"}]}})"});
}

// Stays at -1 until the hook sees an other-road send, which keeps "not called" apart from "called
// before any service send" (0).
std::atomic<int> sendsSeenByOutMethod{-1};
// Notes how many service calls exist at the moment the other-road text goes out, then forwards to
// the recording host so that otherRoadTexts() keeps working.
void KIV_CALL noteServiceSends(const char* method, intptr_t value, const void* value2, int zero,
                               void* context, int one) {
    if (std::string(method) == "av_sendcustomMsg")
        sendsSeenByOutMethod = static_cast<int>(standinCallsOf("Signal_SendCustomSignal").size());
    kivtest::RecordingHost::out(method, value, value2, zero, context, one);
}

TEST_F(Sender, OtherRoadFollowsTheServiceWithTheServicesSequenceNumber) {
    HostCallbacks::instance().outMethod.store(&noteServiceSends);
    // 41 is the last number used, so the next accepted send gets 42, and the copy must say the
    // same.
    standin_setSignalSeq(41);
    ASSERT_EQ(send(kOneReceiver, R"([{"a":1}])", 1), 0);
    EXPECT_EQ(sendsSeenByOutMethod.load(), 1);
    EXPECT_EQ(otherRoadTexts(),
              std::vector<std::string>{
                  R"({"base":{"receiverUserIds":["u2"],"seq":42,"stype":1},"body":{"actions":[{"a":1,"kivVersion":"2.0.1"}]}})"});
    EXPECT_EQ(lastServiceBase(), kOneReceiver) << "the service-road copy is never stamped";
    const kivtest::HostOutCall call = host.outCalls().at(1);  // after the "check seq" line
    EXPECT_EQ(call.context, &manager);
    EXPECT_EQ(host.logMessages().at(0), "check seq.base=" + kOneReceiver);
}

// The start value 2^40 is 1099511627776, so the stamp is 1099511627777, a number that would be cut
// short if it passed through 32 bits anywhere. A seq of the wrong type, such as "x", is kept as
// the caller gave it.
TEST_F(Sender, OnlyAMissingOrNullSeqIsStamped) {
    standin_setSignalSeq(int64_t{1} << 40);
    const struct {
        const char* base;
        const char* stampedBase;
    } cases[] = {{R"({"seq":5})", R"({"seq":5})"},
                 {R"({"seq":"x"})", R"({"seq":"x"})"},
                 {R"({"seq":null})", R"({"seq":1099511627777})"},
                 {"{}", R"({"seq":1099511627777})"}};
    for (const auto& c : cases) {
        host.clear();
        // Every accepted send moves the service's number on, so it is set again for each case to
        // keep the expected stamp the same.
        standin_setSignalSeq(int64_t{1} << 40);
        ASSERT_EQ(send(c.base, "[]", 1), 0);
        const Json::Value envelope = parseJson(otherRoadTexts().at(0));
        EXPECT_EQ(kiv::toJsonText(envelope["base"]), c.stampedBase) << c.base;
        // A case expects a stamp exactly when its two texts differ, and the "check seq" line must
        // appear in those cases and no others.
        const bool stamped = std::string(c.base) != c.stampedBase;
        EXPECT_EQ(host.logMessages().at(0) == std::string("check seq.base=") + c.base, stamped);
    }
}

// The other road's copy must carry exactly the number the service gave the
// send, or a receiver fills a gap with the wrong signal and drops the right
// one as its repeat. Sends from several threads at once (the host's, the
// ordering worker's receipt answers, the resends) must not take a number
// between another send's stamp and its service call.
TEST_F(Sender, TheStampIsTheServicesNumberUnderConcurrentSends) {
    constexpr int kThreads = 4;
    constexpr int kSendsEach = 100;
    standin_setSignalSeq(1000);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            // Thread and loop index make each body unique, so the body can later serve as the key
            // that pairs a copy with its service call.
            for (int i = 0; i < kSendsEach; ++i)
                EXPECT_EQ(send("{}", "[{\"t\":" + std::to_string(t) + ",\"i\":" + std::to_string(i) + "}]", 1), 0);
        });
    }
    for (std::thread& thread : threads) thread.join();
    // The service numbers its sends in the order they reached it.
    const std::vector<std::string> bodies = serviceBodies();
    ASSERT_EQ(bodies.size(), static_cast<size_t>(kThreads * kSendsEach));
    std::map<std::string, int64_t> numberOf;
    // Numbering started after 1000, so the call at index 0 got 1001 and the one at index 2 got
    // 1003.
    for (size_t k = 0; k < bodies.size(); ++k) numberOf[bodies[k]] = 1001 + static_cast<int64_t>(k);
    const std::vector<std::string> copies = otherRoadTexts();
    ASSERT_EQ(copies.size(), bodies.size());
    for (const std::string& copy : copies) {
        const Json::Value envelope = parseJson(copy);
        // Writing the actions back as text must give the very bytes the service got, because that
        // text is the key of numberOf.
        const std::string body = kiv::toJsonText(envelope["body"]["actions"]);
        ASSERT_EQ(numberOf.count(body), 1u) << body;
        EXPECT_EQ(envelope["base"]["seq"].asInt64(), numberOf[body]) << body;
    }
}

// The refused send leaves the service's number at 7, so the next one is stamped 8. A stamp counted
// by the sender itself would say 9 here.
TEST_F(Sender, ASendAfterARefusedOneGetsTheNextNumber) {
    standin_setSignalSeq(7);
    standin_setAnswer("Signal_SendCustomSignal", false);
    ASSERT_EQ(send("{}", R"([{"a":1}])", 1), 10);
    standin_setAnswer("Signal_SendCustomSignal", true);
    ASSERT_EQ(send("{}", R"([{"a":2}])", 1), 0);
    const std::vector<std::string> copies = otherRoadTexts();
    ASSERT_EQ(copies.size(), 1u);
    const Json::Value envelope = parseJson(copies[0]);
    EXPECT_EQ(envelope["body"]["actions"][0]["a"].asInt(), 2);
    EXPECT_EQ(envelope["base"]["seq"].asInt64(), 8);
    EXPECT_EQ(Signal_GetSignalSeq(), 8);
}

// INT64_MAX + 1 is undefined in signed arithmetic, so the stamp has to be computed in a way that
// wraps to INT64_MIN.
TEST_F(Sender, TheStampAfterTheLargestSequenceNumberWrapsToTheSmallest) {
    standin_setSignalSeq(INT64_MAX);
    ASSERT_EQ(send("{}", "[]", 1), 0);
    const Json::Value envelope = parseJson(otherRoadTexts().at(0));
    EXPECT_EQ(envelope["base"]["seq"].asInt64(), INT64_MIN);
}

// A refused send takes no number of the service: an other-road copy would
// carry the number of the next send accepted, and a receiver would drop
// that one as its repeat. So the other road carries nothing either.
TEST_F(Sender, RefusedServiceSendReturns10AndGoesOverNeitherRoad) {
    manager.config.useReceipt = true;
    standin_setAnswer("Signal_SendCustomSignal", false);
    ASSERT_EQ(send(kOneReceiver, "[{}]", 1), 10);
    EXPECT_TRUE(otherRoadTexts().empty());
    // The record must be gone by the time the send returns, otherwise the resend passes below
    // would send the signal again.
    EXPECT_EQ(manager.receiptManager.pendingCount(), 0u);
    const std::string body = serviceBodies().at(0);
    const auto lines = host.logs();
    EXPECT_EQ(lines.back().level, 1);
    EXPECT_EQ(lines.back().message, "sendCustomMsg failed: msgKey=,base=" + kOneReceiver +
                                        ",body=" + body);
    // Past both resends and the give-up: the refused send is neither
    // resent nor reported.
    for (int step = 0; step < 3; ++step) {
        platform::setTestClockOffsetMs(platform::testClockOffsetMs() + 2000);
        // A pass may already be running when the clock moves. Waiting for two more ensures that at
        // least one began after the move and saw the new time.
        const uint64_t passes = manager.receiptManager.resendPasses();
        ASSERT_TRUE(host.waitFor([&] { return manager.receiptManager.resendPasses() >= passes + 2; }));
    }
    const std::vector<std::string> sent = serviceBodies();
    // The one entry is the refused call itself; a resend would add a second with the same body.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), body), 1);
    for (const auto& result : host.eventsNamed("onReceiptResult"))
        EXPECT_NE(parseJson(result.payload)["body"].asString(), body);
}

// A send that fails after its record was tracked (an allocation of the
// other road's copy, say) is "not sent" at the export: it must be neither
// resent nor reported lost.
TEST_F(Sender, ASendThatThrowsAfterTrackingLeavesNothingTracked) {
    // Receipts have to be on, or no record would be tracked and the clean-up after the exception
    // would go untested.
    manager.config.useReceipt = true;
    setTestFault(FaultStep::otherRoadSend);
    EXPECT_THROW(send(kOneReceiver, "[{}]", 1), std::bad_alloc);
    EXPECT_EQ(manager.receiptManager.pendingCount(), 0u);
    // The fault strikes before the service call, so even the first attempt is absent here, unlike
    // a refused send, which is recorded once.
    EXPECT_TRUE(serviceBodies().empty());
    for (int step = 0; step < 3; ++step) {
        platform::setTestClockOffsetMs(platform::testClockOffsetMs() + 2000);
        const uint64_t passes = manager.receiptManager.resendPasses();
        ASSERT_TRUE(host.waitFor([&] { return manager.receiptManager.resendPasses() >= passes + 2; }));
    }
    EXPECT_TRUE(serviceBodies().empty()) << "nothing resent";
    EXPECT_TRUE(host.eventsNamed("onReceiptResult").empty());
}

// The id sits in the first action alone, and both roads must carry the same one, so that a receipt
// for either copy names the same record.
TEST_F(Sender, ReceiptIdGoesIntoTheFirstActionOfASingleReceiverSignal) {
    manager.config.useReceipt = true;
    ASSERT_EQ(send(kOneReceiver, R"([{"a":1},{"b":2}])", 1), 0);
    const Json::Value body = parseJson(serviceBodies().at(0));
    const std::string id = body[0]["kivReceiptId"].asString();
    EXPECT_TRUE(std::regex_match(id, kGuidForm)) << id;
    EXPECT_FALSE(body[1].isMember("kivReceiptId"));
    EXPECT_EQ(manager.receiptManager.pendingCount(), 1u);
    const Json::Value envelope = parseJson(otherRoadTexts().at(0));
    EXPECT_EQ(envelope["body"]["actions"], body) << "the other road carries the same id";
}

// The action that holds the id is added after the version was stamped into the existing ones, so
// it has no kivVersion. Compare the "" body, which does get an action with the version.
TEST_F(Sender, EmptyBodyWithAReceiptGetsOneActionWithOnlyTheId) {
    manager.config.useReceipt = true;
    ASSERT_EQ(send(kOneReceiver, "[]"), 0);
    const Json::Value body = parseJson(serviceBodies().at(0));
    ASSERT_EQ(body.size(), 1u);
    EXPECT_EQ(body[0].getMemberNames(), std::vector<std::string>{"kivReceiptId"});
}

// A receipt needs config.useReceipt, the withReceipt argument and a receiverUserIds array of
// length one. A plain string "u2" doesn't count as one receiver, and a base that is missing the
// list or doesn't parse is sent without an id.
TEST_F(Sender, NoReceiptUnlessBothSwitchesAndExactlyOneReceiver) {
    const struct {
        bool useReceipt;
        bool withReceipt;
        const char* base;
    } cases[] = {{false, true, R"({"receiverUserIds":["u2"]})"},
                 {true, false, R"({"receiverUserIds":["u2"]})"},
                 {true, true, R"({"receiverUserIds":["u2","u3"]})"},
                 {true, true, R"({"receiverUserIds":[]})"},
                 {true, true, R"({"receiverUserIds":"u2"})"},
                 {true, true, "{}"},
                 {true, true, "unparsable"}};
    for (const auto& c : cases) {
        manager.config.useReceipt = c.useReceipt;
        ASSERT_EQ(send(c.base, "[{}]", 0, "", c.withReceipt), 0);
        EXPECT_EQ(serviceBodies().back(), R"([{"kivVersion":"2.0.1"}])") << c.base;
    }
    EXPECT_EQ(manager.receiptManager.pendingCount(), 0u);
}

// A failed GUID doesn't stop the send: the signal goes out with an empty kivReceiptId, and its
// record is still tracked under that empty id.
TEST_F(Sender, GuidFailureTracksTheEmptyId) {
    manager.config.useReceipt = true;
    platform::setTestGuidFailures(1);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(send(kOneReceiver, "[{}]"), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "create guid error\n");
    EXPECT_EQ(parseJson(serviceBodies().at(0))[0]["kivReceiptId"].asString(), "");
    EXPECT_EQ(manager.receiptManager.pendingCount(), 1u);
}

TEST(GuidText, FormatsTheFieldsInTheirCases) {
    // The case of the hex literals has no effect on the values; the formatter alone decides it,
    // which is why 0xABCD comes out as "abcd". The leading zero of the first field must be kept,
    // and the last eight bytes are split two and six.
    const platform::Guid guid{0x0123abcd, 0xef01, 0xABCD, {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0}};
    EXPECT_EQ(formatGuidText(guid), "0123ABCD-EF01-abcd-1234-56789ABCDEF0");
    EXPECT_TRUE(std::regex_match(makeGuidText(), kGuidForm));
}

// Completions are held back and released one at a time, oldest first. The message type is matched
// exactly, case included, so the first two sends raise events and the last two none. A null
// message is reported as the text "nullptr".
TEST_F(Sender, InternalSendCompletionIsReportedToTheHost) {
    standin_setAutoComplete("Signal_SendCustomSignal", false, 0);
    ASSERT_EQ(send("{}", "[]", 0, "signal_msgtype_inner"), 0);
    ASSERT_EQ(send("{}", "[]", 0, "signal_msgtype_inner"), 0);
    ASSERT_EQ(send("{}", "[]", 0, "signal_msgtype_out"), 0);
    ASSERT_EQ(send("{}", "[]", 0, "SIGNAL_MSGTYPE_INNER"), 0);
    ASSERT_TRUE(standin_completeHeld("Signal_SendCustomSignal", 7, nullptr, nullptr));
    ASSERT_TRUE(standin_completeHeld("Signal_SendCustomSignal", 0, "ok", nullptr));
    ASSERT_TRUE(standin_completeHeld("Signal_SendCustomSignal", 0, nullptr, nullptr));
    ASSERT_TRUE(standin_completeHeld("Signal_SendCustomSignal", 0, nullptr, nullptr));
    ASSERT_TRUE(standin_waitIdle(10000));
    const auto events = host.eventsNamed("signal_msgtype_inner");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].payload, R"({"code":7,"jsonStr":"{}","method":"m","msg":"nullptr"})");
    EXPECT_EQ(events[1].payload, R"({"code":0,"jsonStr":"{}","method":"m","msg":"ok"})");
    EXPECT_EQ(host.events().size(), 2u);
    // The two sends without an event must release their contexts as well.
    EXPECT_EQ(manager.sender.outstandingSends(), 0u);
}

TEST_F(Sender, RefusedSendContextIsFreedOnceWhateverTheServiceDoes) {
    standin_setAnswer("Signal_SendCustomSignal", false);
    // Whoever takes the context first reports and frees it: a completion
    // that ran before the refusal returned always (mode 2), one that runs
    // after it only when it beats the refusing path (mode 1), none never.
    const struct {
        int mode;
        size_t fewestEvents;
        size_t mostEvents;
    } modes[] = {{0, 0, 0}, {1, 0, 20}, {2, 20, 20}};
    for (const auto& m : modes) {
        host.clear();
        standin_setRefusedCompletion("Signal_SendCustomSignal", m.mode, 9);
        // Twenty sends per mode give the race of mode 1 repeated chances to go either way; its
        // event count may lie anywhere from 0 to 20, but each context must be gone at the end.
        for (int i = 0; i < 20; ++i) ASSERT_EQ(send("{}", "[]", 0, "signal_msgtype_inner"), 10);
        ASSERT_TRUE(standin_waitIdle(10000));
        EXPECT_EQ(manager.sender.outstandingSends(), 0u) << "mode " << m.mode;
        const size_t events = host.eventsNamed("signal_msgtype_inner").size();
        EXPECT_GE(events, m.fewestEvents) << "mode " << m.mode;
        EXPECT_LE(events, m.mostEvents) << "mode " << m.mode;
    }
}

// Twenty tracked sends are made due by moving the clock, then four threads send fifty each while
// the resend passes run. That makes 220 records, and resends reuse them, so the pending count
// stays at 220 while the service sees at least 240 calls.
TEST_F(Sender, SendsFromSeveralThreadsAtOnceWhileResendsRun) {
    manager.config.useReceipt = true;
    for (int i = 0; i < 20; ++i) ASSERT_EQ(send(kOneReceiver, "[{}]", 1), 0);
    platform::setTestClockOffsetMs(2000);  // the first twenty are due for resending now
    const uint64_t passes = manager.receiptManager.resendPasses();
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([this, t] {
            for (int i = 0; i < 50; ++i) {
                const std::string base =
                    R"({"receiverUserIds":["u)" + std::to_string(t) + R"("]})";
                EXPECT_EQ(send(base, "[{}]", 1), 0);
            }
        });
    }
    for (std::thread& sender : senders) sender.join();
    // Two more passes make sure that one started after the clock moved, so the first twenty have
    // been resent before anything is counted.
    ASSERT_TRUE(host.waitFor([&] { return manager.receiptManager.resendPasses() >= passes + 2; }));
    platform::setTestClockOffsetMs(0);
    EXPECT_TRUE(standin_waitIdle(10000));
    const size_t sends = serviceBodies().size();
    EXPECT_GE(sends, 240u) << "220 sends and the first twenty resent";
    // Resends use both roads too, so the two totals must match however many there were.
    EXPECT_EQ(otherRoadTexts().size(), sends);
    EXPECT_EQ(manager.receiptManager.pendingCount(), 220u);
    EXPECT_EQ(manager.sender.outstandingSends(), 0u);
}

}  // namespace
}  // namespace kiv
