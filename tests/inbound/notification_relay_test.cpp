// The service's room notifications as the host receives them, fired
// through the routines that room entry registered.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core_fixture.h"
#include "manager/room_entry.h"
#include "manager/signal_manager.h"

namespace kiv {
namespace {

struct RelayCase {
    // Also the test's name in gtest, so it must be unique and made of letters and digits only.
    const char* label;
    std::function<void()> fire;
    const char* event;
    const char* payload;
};

// gtest finds this overload by the argument's namespace and prints the label in failure messages,
// instead of the raw bytes of a struct that holds a std::function.
void PrintTo(const RelayCase& c, std::ostream* os) { *os << c.label; }

class NotificationRelay : public kivtest::CoreFixture,
                          public ::testing::WithParamInterface<RelayCase> {
protected:
    // Entering the room is what registers the routines that the standin_fire functions call. The
    // order of the waits matters: the host is cleared only once the entry's callback has come and
    // the service is idle, so no late event of the entry is counted as one of the test's. A failed
    // assertion here keeps the test body from running.
    void SetUp() override {
        CoreFixture::SetUp();
        ASSERT_EQ(enterSignalRoom(SignalManager::instance()), 0);
        ASSERT_TRUE(host.waitForEvent("signal_enterRoomCallback"));
        ASSERT_TRUE(standin_waitIdle(10000));
        host.clear();
    }
};

TEST_P(NotificationRelay, RaisesItsEventWithThePackedArguments) {
    GetParam().fire();
    // The events are read only after the service is idle, so the count of one also rules out a
    // second event for the same notification.
    ASSERT_TRUE(standin_waitIdle(10000));
    const auto events = host.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, GetParam().event);
    EXPECT_EQ(events[0].payload, GetParam().payload);
    EXPECT_EQ(events[0].zero1, 0);
    EXPECT_EQ(events[0].zero2, 0);
}

// Payloads are compared as text; the writer puts keys in alphabetical order, whatever the argument
// order. Null texts differ by routine: online/offline and channel switch give "", the invite and
// hand routines give JSON null. The invite response writes its integers as texts and the first
// argument goes to type, the second to irType: (2, 1) gives "irType":"1" and "type":"2". Arguments
// that hold JSON themselves, such as "[1,2]", stay strings and are not nested.
INSTANTIATE_TEST_SUITE_P(
    Routines, NotificationRelay,
    ::testing::Values(
        RelayCase{"OnlineOffline",
                  [] { standin_fireOnlineOffline(1, "u1", "Mia", "f.png", "{\"a\":1}"); },
                  "signal_onOnlineOfflineNotifyCallBack",
                  R"({"faceurl":"f.png","jsonStr":"{\"a\":1}","notifyType":1,"userId":"u1","userName":"Mia"})"},
        RelayCase{"OnlineOfflineNullTextsOfNoTest",
                  [] { standin_fireOnlineOffline(0, "u1", "Mia", nullptr, nullptr); },
                  "signal_onOnlineOfflineNotifyCallBack",
                  R"({"faceurl":"","jsonStr":"","notifyType":0,"userId":"u1","userName":"Mia"})"},
        RelayCase{"LiveNum", [] { standin_fireLiveNum(12); }, "onlineNumNotifyCallBack",
                  R"({"number":12})"},
        RelayCase{"LiveNumGroupedKeepsTextsAsStrings",
                  [] { standin_fireLiveNumGrouped(3, "[1,2]", "{}"); },
                  "signal_onLiveNumGroupedNotifyCallBack",
                  R"({"details":"{}","total":3,"ulist":"[1,2]"})"},
        RelayCase{"Live", [] { standin_fireLive(-2); }, "signal_onliveNotifyCallBack",
                  R"({"notifyType":-2})"},
        RelayCase{"InviteReqAllNull",
                  [] { standin_fireInviteAVReq(1, 2, nullptr, nullptr, nullptr); },
                  "signal_onInviteAVReqNotifyCallBack",
                  R"({"avType":2,"jsonString":null,"notifyType":1,"userId":null,"userName":null})"},
        RelayCase{"InviteRespWritesIntegersAsTexts",
                  [] { standin_fireInviteAVResp(2, 1, "u7", nullptr, "{}"); },
                  "signal_onInviteAVRespNotifyCallBack",
                  R"({"irType":"1","jsonString":"{}","type":"2","userId":"u7","userName":null})"},
        RelayCase{"InviteRespNegative",
                  [] { standin_fireInviteAVResp(-1, -20, "u7", "Zoe", nullptr); },
                  "signal_onInviteAVRespNotifyCallBack",
                  R"({"irType":"-20","jsonString":null,"type":"-1","userId":"u7","userName":"Zoe"})"},
        RelayCase{"HandReq", [] { standin_fireHandReq("u8", "Noah", nullptr); },
                  "signal_onHandReqNotifyCall",
                  R"({"jsonString":null,"userId":"u8","userName":"Noah"})"},
        RelayCase{"CannelHandReq", [] { standin_fireCannelHandReq(nullptr, "Noah", "x"); },
                  "signal_onCannelHandReqNotifyCallBack",
                  R"({"jsonString":"x","userId":null,"userName":"Noah"})"},
        RelayCase{"HandResp", [] { standin_fireHandResp(1, "u8", nullptr, "{}"); },
                  "signal_onHandRespNotifyCallBack",
                  R"({"jsonString":"{}","result":1,"userId":"u8","userName":null})"},
        RelayCase{"ChannelSwitch", [] { standin_fireChannelSwitch("backup"); },
                  "signal_onChannelSwitchNotifyCallBack", R"({"channelType":"backup"})"},
        RelayCase{"ChannelSwitchNull", [] { standin_fireChannelSwitch(nullptr); },
                  "signal_onChannelSwitchNotifyCallBack", R"({"channelType":""})"}),
    [](const ::testing::TestParamInfo<RelayCase>& info) { return info.param.label; });

// A suite of its own for tests without a parameter, sharing the room entry of the base. GetParam
// must not be called in them, as no parameter is set.
class NotificationRelayEdges : public NotificationRelay {};

// A null user id or name suppresses the event altogether, unlike a null face or JSON text, which
// becomes "". Each call has just one of the two null, so either is enough.
TEST_F(NotificationRelayEdges, OnlineOfflineWithoutUserIdOrNameRaisesNothing) {
    standin_fireOnlineOffline(1, "u1", nullptr, "f", "{}");
    standin_fireOnlineOffline(1, nullptr, "Mia", "f", "{}");
    ASSERT_TRUE(standin_waitIdle(10000));
    EXPECT_TRUE(host.events().empty());
}

TEST_F(NotificationRelayEdges, QuotesAndBackslashesSurviveTheHostsParse) {
    // The text is {"a":"b\\c","q":"\""}, which already holds escapes. Packing it as a string
    // escapes it a second time, and a single parse by the host must undo just that layer.
    const std::string original = "{\"a\":\"b\\\\c\",\"q\":\"\\\"\"}";
    standin_fireHandReq("u8", "Noah", original.c_str());
    ASSERT_TRUE(standin_waitIdle(10000));
    const Json::Value payload = kivtest::parseJson(host.events().at(0).payload);
    EXPECT_EQ(payload["jsonString"].asString(), original);
}

TEST_F(NotificationRelayEdges, WithoutANotifyCallbackNothingHappens) {
    // Taken away after the room entry, so the routines are still registered and do run; they must
    // cope with having nobody to call.
    HostCallbacks::instance().notifyCallback.store(nullptr);
    standin_fireLiveNum(1);
    standin_fireHandResp(1, nullptr, nullptr, nullptr);
    ASSERT_TRUE(standin_waitIdle(10000));
    EXPECT_TRUE(host.events().empty());
    // The dropped notifications leave no log line either, not even the one with null texts.
    EXPECT_TRUE(host.logs().empty());
}

}  // namespace
}  // namespace kiv
