// The exports as a host sees them: the library loaded by name, the stand-in
// service below it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "library_fixture.h"

namespace {

using kivtest::standinCallNames;
using kivtest::standinCallsOf;

class Exports : public kivtest::LibraryFixture {};

TEST_F(Exports, SetSignalLogPathPassesThePathAndMapsTheAnswer) {
    EXPECT_EQ(kiv().setSignalLogPath("logs/service.log"), 0);
    standin_setAnswer("Signal_SetSignalLogPath", false);
    EXPECT_EQ(kiv().setSignalLogPath("elsewhere"), -1);
    const auto calls = standinCallsOf("Signal_SetSignalLogPath");
    // Both calls count, since a refused call is recorded too. The assertion stops the test before
    // the indexing below could run past the end.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0]["args"][0].asString(), "logs/service.log");
    EXPECT_EQ(calls[1]["args"][0].asString(), "elsewhere");
}

TEST_F(Exports, ExitSignalRoomStopsTheWorkersWhateverTheReleaseAnswers) {
    for (const bool released : {true, false}) {
        // Clears the host's records only, so each round compares its own three messages, while the
        // release count after the loop covers both rounds.
        host.clear();
        standin_setAnswer("Signal_ReleaseIMSignal", released);
        ASSERT_EQ(kiv().startWork(0), 0);
        EXPECT_EQ(kiv().exitSignalRoom(), released ? 0 : 2);
        // The first "stop end." comes from startWork, which stops before it starts; the last comes
        // from exitSignalRoom and appears even when the release is refused and the code is 2.
        EXPECT_EQ(host.logMessages(),
                  (std::vector<std::string>{"SignalManager::stop end.", "SignalManager::start.",
                                            "SignalManager::stop end."}));
    }
    EXPECT_EQ(standinCallsOf("Signal_ReleaseIMSignal").size(), 2u);
}

TEST_F(Exports, OnlineOfflineNoticePassesItsValuesInOrder) {
    EXPECT_EQ(kiv().onlineOfflineNotify(5, 11, -12, 13, 14), 0);
    const auto calls = standinCallsOf("Signal_OnlineOfflineNotify");
    ASSERT_EQ(calls.size(), 1u);
    const Json::Value& args = calls[0]["args"];
    // The two closing zeros are the addresses of the completion and its user data: the library
    // passes null for both, so no completion follows this notice.
    const std::vector<int64_t> expected = {5, 11, -12, 13, 14, 0, 0};
    ASSERT_EQ(args.size(), expected.size());
    for (unsigned i = 0; i < expected.size(); ++i) EXPECT_EQ(args[i].asInt64(), expected[i]) << i;
    const auto lines = host.logs();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 0);
    EXPECT_EQ(lines[0].message, "onlineOfflineNotify::notifyType=5");
}

TEST_F(Exports, RefusedOnlineOfflineNoticeReturns200AndLogsNothing) {
    standin_setAnswer("Signal_OnlineOfflineNotify", false);
    EXPECT_EQ(kiv().onlineOfflineNotify(-3, 0, 0, 0, 0), 200);
    // The line logged for an accepted notice is missing here, which shows that it depends on the
    // service's answer.
    EXPECT_TRUE(host.logs().empty());
}

TEST_F(Exports, SequenceNumberAndTimeOffsetAreTheServicesOwn) {
    // 2 to the power 40 does not fit in 32 bits. Were the number cut to an int on the way, big +
    // 41 would come back as 41.
    const int64_t big = int64_t{1} << 40;
    standin_setSignalSeq(big + 41);
    standin_setTimeOffset(-7);
    EXPECT_EQ(kiv().getSignalSeq(), big + 41);
    EXPECT_EQ(kiv().getSignalTimeOffset(), -7);
}

// All the values differ, so two swapped arguments would show. The six texts fill positions 0 to 5
// and the dimension arrives as the seventh.
TEST_F(Exports, ConfigurationReachesRoomEntryInArgumentOrder) {
    kiv().setConfig("a", "b", "c", "user-4", "e", "scope-6");
    kiv().setDimension("720p");
    ASSERT_EQ(kiv().enterSignalRoom(), 0);
    // The event follows from a completion on the delivery thread, so it may arrive after
    // enterSignalRoom has returned 0.
    ASSERT_TRUE(host.waitForEvent("signal_enterRoomCallback"));
    EXPECT_EQ(host.eventsNamed("signal_enterRoomCallback")[0].payload, R"({"code":0})");
    const Json::Value args = standinCallsOf("Signal_InitSignal").at(0)["args"];
    const std::vector<std::string> expected = {"a", "b", "c", "user-4", "e", "scope-6", "720p"};
    for (unsigned i = 0; i < expected.size(); ++i) EXPECT_EQ(args[i].asString(), expected[i]);
}

TEST_F(Exports, NullTextsReadAsEmpty) {
    kiv().setConfig(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    kiv().setDimension(nullptr);
    kiv().setVersion(nullptr);
    EXPECT_EQ(kiv().setSignalLogPath(nullptr), 0);
    EXPECT_EQ(standinCallsOf("Signal_SetSignalLogPath").at(0)["args"][0].asString(), "");
    ASSERT_EQ(kiv().enterSignalRoom(), 0);
    const Json::Value args = standinCallsOf("Signal_InitSignal").at(0)["args"];
    for (unsigned i = 0; i < 7; ++i) EXPECT_EQ(args[i].asString(), "") << i;
    EXPECT_EQ(kiv().recvOtherRoadMsg(nullptr), 0);
    // The text exports whose operations take their texts later accept null too.
    kiv().sendCustomSignal(nullptr, nullptr, nullptr, nullptr, 1);
    // The codes of these calls are not compared; they only have to get through a null text without
    // crashing.
    kiv().inviteAVReqNotify(1, 1, nullptr, 0, nullptr);
    kiv().inviteAVRespNotify(1, 1, 1, 1, nullptr);
    kiv().handReqNotify(1, 1, nullptr);
    kiv().cannelHandReqNotify(1, 1, nullptr);
    kiv().handRespNotify(1, 1, 1, nullptr);
    // This export takes a std::string, which cannot be built from null, so the empty string is
    // used instead.
    EXPECT_EQ(kiv().updateLastSignalTime(std::string()), 0);
}

TEST_F(Exports, SettersAndTimeReturnZero) {
    EXPECT_EQ(kiv().setUseReceipt(5), 0);
    EXPECT_EQ(kiv().setNetWorkLive(0), 0);
    EXPECT_EQ(kiv().setVersion("2.1.0"), 0);
    // A negative time and the largest 64-bit time both give 0, so the return code does not reflect
    // the value's range.
    EXPECT_EQ(kiv().setLastSignalTime(-1), 0);
    EXPECT_EQ(kiv().setLastSignalTime(INT64_MAX), 0);
}

TEST_F(Exports, StartingTwiceRestartsTheWorkers) {
    EXPECT_EQ(kiv().startWork(-1), 0);  // any non-zero value asks for the history
    // The history is fetched off this thread; without the wait, the query count on the next line
    // could be read too early.
    ASSERT_TRUE(host.waitForEvent("signal_onMidOverCallback"));
    EXPECT_EQ(standinCallsOf("Signal_QuerySignalling").size(), 1u);
    EXPECT_EQ(kiv().startWork(0), 0);
    EXPECT_EQ(kiv().stopWork(), 0);
    EXPECT_EQ(kiv().stopWork(), 0);
    std::vector<std::string> lifecycle;
    // Keeps only messages that begin with the manager's prefix, so other log lines cannot disturb
    // the comparison.
    for (const std::string& message : host.logMessages())
        if (message.rfind("SignalManager::", 0) == 0) lifecycle.push_back(message);
    // Each startWork gives a stop and a start, and each stopWork gives a stop even with nothing
    // running: 2 + 2 + 1 + 1 makes six messages.
    EXPECT_EQ(lifecycle,
              (std::vector<std::string>{"SignalManager::stop end.", "SignalManager::start.",
                                        "SignalManager::stop end.", "SignalManager::start.",
                                        "SignalManager::stop end.", "SignalManager::stop end."}));
    EXPECT_EQ(standinCallsOf("Signal_QuerySignalling").size(), 1u) << "startWork(0) fetches nothing";
}

TEST_F(Exports, ANullNotifyCallbackSilencesEveryEvent) {
    kiv().registerNotifyCallback(nullptr);
    ASSERT_EQ(kiv().enterSignalRoom(), 0);
    // Lets the completions of the room entry finish before the live number is queued. The second
    // wait is needed as well, since an empty event list proves nothing while a delivery is
    // pending.
    ASSERT_TRUE(standin_waitIdle(10000));
    standin_fireLiveNum(3);
    ASSERT_TRUE(standin_waitIdle(10000));
    EXPECT_TRUE(host.events().empty());
    // The join still reached the service, so entering the room does not depend on the host's
    // callback.
    EXPECT_EQ(standinCallsOf("Signal_JoinSignalGroup").size(), 1u);
}

TEST_F(Exports, SendCustomSignalGoesOverBothRoadsAndReturnsZeroOrTen) {
    kiv().setVersion("9.9");
    EXPECT_EQ(kiv().sendCustomSignal(R"({"receiverUserIds":["u2"]})", "[{}]", "", "", 1), 0);
    standin_setAnswer("Signal_SendCustomSignal", false);
    EXPECT_EQ(kiv().sendCustomSignal("{}", "[{}]", "", "", 0), 10);
    // This body is turned down before it reaches the service, which is why three calls leave only
    // two recorded sends.
    EXPECT_EQ(kiv().sendCustomSignal("{}", "not json", "", "", 0), 10);
    const auto sends = standinCallsOf("Signal_SendCustomSignal");
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[0]["args"][0].asString(), R"([{"kivVersion":"9.9"}])");
    std::vector<kivtest::HostOutCall> envelopes;
    for (const auto& call : host.outCalls())
        if (call.method == "av_sendcustomMsg") envelopes.push_back(call);
    // Only the accepted send produced an envelope; the refused one and the unreadable one did not
    // go out over the host's road.
    ASSERT_EQ(envelopes.size(), 1u);
    // The version is added to each action, turning [{}] into [{"kivVersion":"9.9"}], and seq is 1
    // as this is the first accepted send.
    EXPECT_EQ(envelopes[0].text,
              R"({"base":{"receiverUserIds":["u2"],"seq":1},"body":{"actions":[{"kivVersion":"9.9"}]}})");
    EXPECT_NE(envelopes[0].context, nullptr);
    EXPECT_EQ(envelopes[0].zero, 0);
    EXPECT_EQ(envelopes[0].one, 1);
}

TEST_F(Exports, InteractionRequestsReturnTheirCodes) {
    EXPECT_EQ(kiv().inviteAVReqNotify(1, 2, "u9", 0, "{}"), 0);
    EXPECT_EQ(kiv().inviteAVRespNotify(1, 2, 3, 4, "{}"), 0);
    EXPECT_EQ(kiv().handReqNotify(1, 2, "{}"), 0);
    EXPECT_EQ(kiv().cannelHandReqNotify(1, 2, "{}"), 0);
    EXPECT_EQ(kiv().handRespNotify(1, 2, 3, "{}"), 0);
    // With the same arguments as before, only the service's answer changes. The refusal codes
    // differ by request: 10, 202, 202, 205 and 204.
    for (const char* function : {"Signal_InviteAVReqNotify", "Signal_InviteAVRespNotify",
                                 "Signal_HandReqNotify", "Signal_CannelHandReqNotify",
                                 "Signal_HandRespNotify"})
        standin_setAnswer(function, false);
    EXPECT_EQ(kiv().inviteAVReqNotify(1, 2, "u9", 0, "{}"), 10);
    EXPECT_EQ(kiv().inviteAVRespNotify(1, 2, 3, 4, "{}"), 202);
    EXPECT_EQ(kiv().handReqNotify(1, 2, "{}"), 202);
    EXPECT_EQ(kiv().cannelHandReqNotify(1, 2, "{}"), 205);
    EXPECT_EQ(kiv().handRespNotify(1, 2, 3, "{}"), 204);
}

TEST_F(Exports, ReceivingExportsReturnZeroForEveryText) {
    const std::string texts[] = {R"({"suId":"u1","seq":3})", "not json", "[1]", "",
                                 std::string(65536, '{') /* deep, at the size limit */, R"({"mb":"{\"t\":5}"})"};
    for (const std::string& text : texts) {
        // Unreadable text gives the same 0 as a valid signal, so a host cannot detect a bad text
        // from the code.
        EXPECT_EQ(kiv().recvOtherRoadMsg(text.c_str()), 0);
        EXPECT_EQ(kiv().updateLastSignalTime(text), 0);
    }
    EXPECT_EQ(kiv().recvOtherRoadMsg(nullptr), 0);
    EXPECT_TRUE(host.logs().empty()) << "neither export logs";
}

TEST_F(Exports, RegisteringTheHostFunctionsAloneTouchesNothingElse) {
    // Only the two registrations ran (in SetUp): nothing was logged, so the
    // manager, whose creation starts threads, does not exist yet.
    EXPECT_TRUE(host.logs().empty());
    // Creating the manager or calling the service later than registration is part of the contract:
    // a host may register its functions without any service call being made.
    EXPECT_TRUE(standinCallNames().empty());
}

}  // namespace
