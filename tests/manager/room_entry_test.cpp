// Entering the room against the stand-in service.
#include "manager/room_entry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "manager/signal_manager.h"

namespace kiv {
namespace {

using kivtest::standinCallNames;
using kivtest::standinCallsOf;

// The order matters: RefusedJoinRegistersEverythingInOrderThenReportsOne places this list between
// Signal_RetrieveSwitch and Signal_JoinSignalGroup and compares the whole call sequence, so a
// registration that is added, dropped or moved must be changed here too.
const std::vector<std::string> kRegistrations = {
    "Signal_SetOnlineOfflineNotifyCallBack",    "Signal_SetKickoutNotifyCallBack",
    "Signal_SetliveNumNotifyCallBack",          "Signal_SetOnLiveNumGroupedNotifyCallBack",
    "Signal_SetInviteAVReqNotifyCallBack",      "Signal_SetInviteAVRespNotifyCallBack",
    "Signal_SetHandReqNotifyCallBack",          "Signal_SetCannelHandReqNotifyCallBack",
    "Signal_SetHandRespNotifyCallBack",         "Signal_SetliveNotifyCallBack",
    "Signal_SetReceiveSignalCallback",          "Signal_SetOnMuteGroupMemberNotify",
    "Signal_SetChannelSwitchNotifyCallBack",    "Signal_SetKickedOfflineCallback"};

class RoomEntry : public kivtest::CoreFixture {
protected:
    // Enters the room and waits until the service has nothing left to run.
    int enter() {
        // Zero says only that the service accepted Signal_InitSignal. A failed init completion or
        // a refused join still gives 0 here, and that outcome reaches the host as a
        // signal_enterRoomCallback event.
        const int result = enterSignalRoom(manager);
        // EXPECT rather than ASSERT, because a fatal gtest assertion can only be used in a
        // function that returns void.
        EXPECT_TRUE(standin_waitIdle(10000));
        return result;
    }

    // Returns one entry per event, so comparing with a one-element vector checks the code and also
    // that it was reported just once.
    std::vector<std::string> enterRoomPayloads() {
        std::vector<std::string> payloads;
        for (const auto& event : host.eventsNamed("signal_enterRoomCallback"))
            payloads.push_back(event.payload);
        return payloads;
    }

    SignalManager& manager = SignalManager::instance();
};

TEST_F(RoomEntry, PassesTheConfigurationAndTheManagerToInit) {
    manager.config.configText1.store("t1");
    manager.config.configText2.store("t2");
    manager.config.configText3.store("t3");
    manager.config.ownUserId.store("teacher");
    manager.config.configText5.store("t5");
    manager.config.queryScope.store("room-9");
    manager.config.dimension.store("dim");
    ASSERT_EQ(enter(), 0);
    const auto calls = standinCallsOf("Signal_InitSignal");
    ASSERT_EQ(calls.size(), 1u);
    const Json::Value& args = calls[0]["args"];
    // Listed by argument position: the user id stands fourth, between the third and fifth texts. A
    // swapped pair fails because every value is different.
    const std::vector<std::string> expected = {"t1", "t2", "t3", "teacher", "t5", "room-9", "dim"};
    for (unsigned i = 0; i < expected.size(); ++i) EXPECT_EQ(args[i].asString(), expected[i]);
    EXPECT_EQ(args[8].asUInt64(), reinterpret_cast<uintptr_t>(&manager));
}

TEST_F(RoomEntry, RefusedInitReturnsOneAndNothingFollows) {
    // Here the call itself answers false, so no completion is due and the return value 1 is the
    // only report; the host gets no event.
    standin_setAnswer("Signal_InitSignal", false);
    EXPECT_EQ(enter(), 1);
    EXPECT_EQ(standinCallNames(), std::vector<std::string>{"Signal_InitSignal"});
    EXPECT_TRUE(host.events().empty());
}

TEST_F(RoomEntry, FailedInitReportsItsCodeAndRegistersNothing) {
    // The call is accepted and then completes with code 7, so enter() returns 0 and the 7 arrives
    // in the event. No switch or registration call may follow.
    standin_setAutoComplete("Signal_InitSignal", true, 7);
    ASSERT_EQ(enter(), 0);
    EXPECT_EQ(enterRoomPayloads(), std::vector<std::string>{R"({"code":7})"});
    EXPECT_EQ(standinCallNames(), std::vector<std::string>{"Signal_InitSignal"});
}

TEST_F(RoomEntry, RefusedJoinRegistersEverythingInOrderThenReportsOne) {
    // By the time the join is refused, init has already succeeded, so the refusal can't change the
    // return value and is reported as an event with code 1.
    standin_setAnswer("Signal_JoinSignalGroup", false);
    ASSERT_EQ(enter(), 0);
    std::vector<std::string> expected = {"Signal_InitSignal", "Signal_LimitSwitch",
                                         "Signal_RetrieveSwitch"};
    expected.insert(expected.end(), kRegistrations.begin(), kRegistrations.end());
    expected.push_back("Signal_JoinSignalGroup");
    EXPECT_EQ(standinCallNames(), expected);
    EXPECT_EQ(standinCallsOf("Signal_LimitSwitch")[0]["args"][0].asInt(), 1);
    EXPECT_EQ(standinCallsOf("Signal_RetrieveSwitch")[0]["args"][0].asInt(), 1);
    const Json::Value join = standinCallsOf("Signal_JoinSignalGroup")[0]["args"];
    EXPECT_EQ(join[1].asUInt64(), reinterpret_cast<uintptr_t>(&manager));
    EXPECT_EQ(join[2].asString(), "");
    EXPECT_EQ(enterRoomPayloads(), std::vector<std::string>{R"({"code":1})"});
    for (const std::string& registration : kRegistrations)
        EXPECT_TRUE(standin_isRegistered(registration.c_str())) << registration;
}

TEST_F(RoomEntry, TheJoinCompletionReportsTheOutcome) {
    for (const int code : {0, 5}) {
        // The second round needs a clean start: the event with code 0 from the first round would
        // break the check that nothing is reported before the join completes.
        standin_reset();
        host.clear();
        // With automatic completion off, the join stays open after enter() has returned, until
        // standin_completeHeld finishes it with the code of this round.
        standin_setAutoComplete("Signal_JoinSignalGroup", false, 0);
        ASSERT_EQ(enter(), 0);
        EXPECT_TRUE(enterRoomPayloads().empty()) << "no event before the join completes";
        ASSERT_TRUE(standin_completeHeld("Signal_JoinSignalGroup", code, nullptr, nullptr));
        ASSERT_TRUE(standin_waitIdle(10000));
        EXPECT_EQ(enterRoomPayloads(),
                  std::vector<std::string>{"{\"code\":" + std::to_string(code) + "}"});
    }
}

TEST_F(RoomEntry, EnteringAgainRunsTheWholeConversationAgain) {
    ASSERT_EQ(enter(), 0);
    ASSERT_EQ(enter(), 0);
    // Registrations are not skipped on the second entry, and each entry reports its own event.
    EXPECT_EQ(standinCallsOf("Signal_SetReceiveSignalCallback").size(), 2u);
    EXPECT_EQ(enterRoomPayloads(), (std::vector<std::string>{R"({"code":0})", R"({"code":0})"}));
}

TEST_F(RoomEntry, KickOutAndMuteAreIgnoredAndForcedOfflineIsReported) {
    ASSERT_EQ(enter(), 0);
    // Drops the event that entering the room produced, so the count of one below covers only the
    // three notifications fired next.
    host.clear();
    standin_fireKickout("bye");
    standin_fireMute(nullptr);
    standin_fireKickedOffline(nullptr);
    ASSERT_TRUE(standin_waitIdle(10000));
    ASSERT_EQ(host.events().size(), 1u);
    EXPECT_EQ(host.events()[0].name, "signal_onSignalForceOffline");
    EXPECT_EQ(host.events()[0].payload, "");
    EXPECT_TRUE(host.logs().empty());
}

TEST_F(RoomEntry, ReceivedSignalsOfAnyShapeAreTakenWithoutHarm) {
    ASSERT_EQ(enter(), 0);
    // An object, an array, text that is no JSON, an empty text and a null pointer. No result is
    // compared: the test passes when all five have been run and the service falls idle again.
    const char* const texts[] = {"{\"suId\":\"u1\",\"seq\":1}", "[1,2]", "not json", "",
                                 nullptr};
    for (const char* text : texts) standin_deliverSignal(text);
    EXPECT_TRUE(standin_waitIdle(10000));
}

}  // namespace
}  // namespace kiv
