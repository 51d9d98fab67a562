// The five interaction requests as the service sees them.
#include "outbound/interaction_requests.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "manager/signal_manager.h"

namespace kiv {
namespace {

using kivtest::parseJson;
using kivtest::standinCallsOf;

// Checks what each interaction request hands to the service, what it returns and what it logs.
// Four requests share one shape and run from a table: integers pass through, the priority is
// written into the JSON text, and a completion routine and method name follow. The invitation has
// its own fixture because, once the service accepts it, it also sends a custom signal to the
// invited user through the manager's sender. The last test covers the JSON helper that sets an
// integer member.
struct RequestCase {
    const char* label;
    const char* function;  // the service function it calls
    std::function<int(const std::string& jsonText)> request;
    std::vector<int> values;  // passed through before the JSON text
    int priority;
    const char* method;
    int refusal;
    const char* refusalLog;
    const char* acceptLog;  // "" for none
};

// The values within a row differ from each other, so swapped arguments would show, and some are
// zero or negative to show that no range check gets in the way. The refusal codes differ by
// request and are part of what callers see.
const RequestCase kRequests[] = {
    {"InviteResp", "Signal_InviteAVRespNotify",
     [](const std::string& j) { return inviteAVResp(4, -3, 2, 1, j); }, {4, -3, 2, 1}, 1,
     "inviteAVResNotifyCallback", 202, "InviteAVRespNotify failed.",
     "TelvoManager::inviteAVRespNotify"},
    {"HandReq", "Signal_HandReqNotify", [](const std::string& j) { return handReq(7, 8, j); },
     {7, 8}, 2, "handReqNotifyCallback", 202, "handReqNotify failed", ""},
    {"CannelHandReq", "Signal_CannelHandReqNotify",
     [](const std::string& j) { return cannelHandReq(0, -1, j); }, {0, -1}, 2,
     "cannelHandReqNotifyCallback", 205, "cannelHandReqNotify failed", ""},
    {"HandResp", "Signal_HandRespNotify",
     [](const std::string& j) { return handResp(1, 2, 3, j); }, {1, 2, 3}, 2,
     "handRespNotifyCallback", 204, "handRespNotify failed.", ""},
};

// GoogleTest finds this by argument-dependent lookup and prints the label; without it, a failing
// case would be shown as the raw bytes of the struct.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.label; }

class Requests : public kivtest::CoreFixture,
                 public ::testing::WithParamInterface<RequestCase> {};

// The caller's priority of 9 must be replaced, not kept. With n values, argument n is the JSON
// text, n + 1 the completion routine and n + 2 the method name; for HandReq these are 2, 3 and 4.
TEST_P(Requests, PassValuesThroughWithThePriorityAndMethod) {
    const RequestCase& c = GetParam();
    ASSERT_EQ(c.request(R"({"priority":9,"x":1})"), 0);
    const auto calls = standinCallsOf(c.function);
    ASSERT_EQ(calls.size(), 1u);
    const Json::Value& args = calls[0]["args"];
    const unsigned n = static_cast<unsigned>(c.values.size());
    for (unsigned i = 0; i < n; ++i) EXPECT_EQ(args[i].asInt(), c.values[i]);
    EXPECT_EQ(args[n].asString(), "{\"priority\":" + std::to_string(c.priority) + ",\"x\":1}");
    EXPECT_NE(args[n + 1].asUInt64(), 0u) << "a completion routine is given";
    EXPECT_EQ(args[n + 2].asString(), c.method);
    const auto expectedLogs =
        *c.acceptLog ? std::vector<std::string>{c.acceptLog} : std::vector<std::string>{};
    EXPECT_EQ(host.logMessages(), expectedLogs);
}

TEST_P(Requests, EmptyTextBecomesThePriorityAlone) {
    const RequestCase& c = GetParam();
    ASSERT_EQ(c.request(""), 0);
    const unsigned n = static_cast<unsigned>(c.values.size());
    EXPECT_EQ(standinCallsOf(c.function).at(0)["args"][n].asString(),
              "{\"priority\":" + std::to_string(c.priority) + "}");
}

TEST_P(Requests, RefusalGivesTheCodeAndItsLogLine) {
    const RequestCase& c = GetParam();
    standin_setAnswer(c.function, false);
    EXPECT_EQ(c.request("{}"), c.refusal);
    const auto lines = host.logs();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 1);
    EXPECT_EQ(lines[0].message, c.refusalLog);
}

// These texts are valid JSON but have no members to set. The caller gets the same code and log
// line as for a refusal by the service, so the empty call list is what tells the two apart.
TEST_P(Requests, TextThatCannotTakeThePriorityIsRefusedBeforeTheService) {
    const RequestCase& c = GetParam();
    for (const char* text : {"[1]", "3", "\"s\"", "true"}) {
        host.clear();
        EXPECT_EQ(c.request(text), c.refusal) << text;
        EXPECT_EQ(host.logMessages(), std::vector<std::string>{c.refusalLog});
    }
    EXPECT_TRUE(standinCallsOf(c.function).empty());
}

INSTANTIATE_TEST_SUITE_P(
    All, Requests, ::testing::ValuesIn(kRequests),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return info.param.label; });

class Invitation : public kivtest::CoreFixture {
protected:
    int invite(const std::string& jsonText) {
        return inviteAVReq(manager.sender, 1, 2, "u9", 4, jsonText);
    }
    SignalManager& manager = SignalManager::instance();
};

// The priority is replaced in the service's text only, and the custom signal takes over just the
// data member. The body is logged before the sender stamps the version, so kivVersion is missing
// from the log line but present in the sent text.
TEST_F(Invitation, GoesToTheServiceThenToTheInvitedUserAsACustomSignal) {
    manager.config.version.store("3.1");
    ASSERT_EQ(invite(R"({"data":{"room":"r1"},"priority":5})"), 0);
    const Json::Value args = standinCallsOf("Signal_InviteAVReqNotify").at(0)["args"];
    EXPECT_EQ(args[0].asInt(), 1);
    EXPECT_EQ(args[1].asInt(), 2);
    EXPECT_EQ(args[2].asString(), "u9");
    EXPECT_EQ(args[3].asInt(), 4);
    EXPECT_EQ(args[4].asString(), R"({"data":{"room":"r1"},"priority":1})");
    EXPECT_EQ(args[6].asString(), "inviteAVReqNotifyCallback");

    const Json::Value send = standinCallsOf("Signal_SendCustomSignal").at(0)["args"];
    const std::string base = R"({"receiverUserIds":["u9"],"stype":2011})";
    EXPECT_EQ(send[1].asString(), base);
    EXPECT_EQ(send[0].asString(),
              R"([{"action":1,"audioVideoType":2,"data":{"room":"r1"},"kivVersion":"3.1"}])");
    EXPECT_EQ(send[4].asInt(), 1);
    EXPECT_EQ(otherRoadTexts().size(), 1u);
    EXPECT_EQ(host.logMessages().at(0),
              "inviteAVReqNotify: base is" + base +
                  R"(,body is [{"action":1,"audioVideoType":2,"data":{"room":"r1"}}])");

    ASSERT_TRUE(standin_waitIdle(10000));
    const auto done = host.eventsNamed("signal_msgtype_inner");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(parseJson(done[0].payload)["method"].asString(), "inviteAVReqNotifyExCallback");
}

TEST_F(Invitation, DataIsCopiedOnlyWhenItIsAnObject) {
    for (const char* text : {R"({"data":"text"})", R"({"data":[1]})", "", "not json"}) {
        // Each round reads call 0, so the calls of the round before must be cleared first.
        standin_clearCalls();
        ASSERT_EQ(invite(text), 0) << text;
        const Json::Value body =
            parseJson(standinCallsOf("Signal_SendCustomSignal").at(0)["args"][0].asString());
        EXPECT_FALSE(body[0].isMember("data")) << text;
    }
}

// The base names exactly one receiver, which is what lets the sender attach a receipt.
TEST_F(Invitation, IsTrackedForAReceiptWhenReceiptsAreOn) {
    manager.config.useReceipt = true;
    ASSERT_EQ(invite("{}"), 0);
    EXPECT_EQ(manager.receiptManager.pendingCount(), 1u);
}

TEST_F(Invitation, RefusedInvitationSendsNoSignal) {
    standin_setAnswer("Signal_InviteAVReqNotify", false);
    EXPECT_EQ(invite("{}"), 10);
    EXPECT_TRUE(standinCallsOf("Signal_SendCustomSignal").empty());
    EXPECT_EQ(host.logMessages(), std::vector<std::string>{"InviteAVReqNotify failed."});
}

// The invitation has already been accepted when the signal is refused, so a result of 10 doesn't
// mean that nothing reached the service. The log order shows the steps: base and body, stamping
// for the other road, the sender's failure, then the invitation's own.
TEST_F(Invitation, RefusedSignalAfterAnAcceptedInvitationReturns10) {
    standin_setAnswer("Signal_SendCustomSignal", false);
    EXPECT_EQ(invite("{}"), 10);
    const auto messages = host.logMessages();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].rfind("inviteAVReqNotify: base is", 0), 0u);
    EXPECT_EQ(messages[1].rfind("check seq.base=", 0), 0u);
    EXPECT_EQ(messages[2].rfind("sendCustomMsg failed: msgKey=", 0), 0u);
    EXPECT_EQ(messages[3], "inviteAVReqNotify sendMsg failed.");
}

// Empty text and null count as an empty object, while other non-objects are refused and leave the
// output empty. Members come out sorted by name, so "a" precedes "priority" although it was given
// second.
TEST(SetJsonIntField, SetsOrReplacesTheMember) {
    const struct {
        const char* text;
        bool taken;
        const char* out;
    } cases[] = {{"", true, R"({"priority":2})"},
                 {"{}", true, R"({"priority":2})"},
                 {R"({"priority":"x","a":[1]})", true, R"({"a":[1],"priority":2})"},
                 {"null", true, R"({"priority":2})"},
                 {"[]", false, ""},
                 {"12", false, ""}};
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(setJsonIntField(c.text, "priority", 2, out), c.taken) << c.text;
        EXPECT_EQ(out, c.out) << c.text;
    }
}

}  // namespace
}  // namespace kiv
