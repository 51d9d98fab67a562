// Received signals and notifications, delivered through the registered
// routines on the delivery thread.
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "standin_fixture.h"

namespace standin_test {
namespace {

using DeliveriesTest = StandinTest;

// One row per registration: register the recording routine, fire through
// the control function (some texts null), and the arguments it must get.
struct Delivery {
    // The name under which standin_isRegistered knows the registration; it also labels a failing
    // row.
    const char* registration;
    std::function<void()> registerRoutine;
    std::function<void()> fire;
    Json::Value expected;
};

// A default-constructed Json::Value is JSON null, the same value text() records for a null
// pointer.
const Json::Value null;

// Some rows share a recording routine: recordNotice serves kickout, mute and kicked-offline, and
// recordHand serves both hand requests. Their events carry the same routine name, so the rows need
// different arguments to be told apart: "kick", null and "" for the three notices. Keep that when
// adding or changing rows.
std::vector<Delivery> deliveries() {
    return {
        {"Signal_SetOnlineOfflineNotifyCallBack",
         [] { Signal_SetOnlineOfflineNotifyCallBack(recordOnlineOffline); },
         [] { standin_fireOnlineOffline(3, "u1", nullptr, "face", nullptr); },
         array({3, "u1", null, "face", null})},
        {"Signal_SetKickoutNotifyCallBack", [] { Signal_SetKickoutNotifyCallBack(recordNotice); },
         [] { standin_fireKickout("kick"); }, array({"kick"})},
        {"Signal_SetliveNumNotifyCallBack", [] { Signal_SetliveNumNotifyCallBack(recordLiveNum); },
         [] { standin_fireLiveNum(-5); }, array({-5})},
        {"Signal_SetOnLiveNumGroupedNotifyCallBack",
         [] { Signal_SetOnLiveNumGroupedNotifyCallBack(recordLiveNumGrouped); },
         [] { standin_fireLiveNumGrouped(12, nullptr, "{\"g\":1}"); },
         array({12, null, "{\"g\":1}"})},
        {"Signal_SetInviteAVReqNotifyCallBack",
         [] { Signal_SetInviteAVReqNotifyCallBack(recordInviteAVReq); },
         [] { standin_fireInviteAVReq(1, 2, nullptr, "name", "{}"); },
         array({1, 2, null, "name", "{}"})},
        {"Signal_SetInviteAVRespNotifyCallBack",
         [] { Signal_SetInviteAVRespNotifyCallBack(recordInviteAVResp); },
         [] { standin_fireInviteAVResp(4, 5, "u", nullptr, nullptr); },
         array({4, 5, "u", null, null})},
        {"Signal_SetHandReqNotifyCallBack", [] { Signal_SetHandReqNotifyCallBack(recordHand); },
         [] { standin_fireHandReq("u", "n", nullptr); }, array({"u", "n", null})},
        {"Signal_SetCannelHandReqNotifyCallBack",
         [] { Signal_SetCannelHandReqNotifyCallBack(recordHand); },
         [] { standin_fireCannelHandReq(nullptr, nullptr, "{}"); }, array({null, null, "{}"})},
        {"Signal_SetHandRespNotifyCallBack",
         [] { Signal_SetHandRespNotifyCallBack(recordHandResp); },
         [] { standin_fireHandResp(0, "u", "", nullptr); }, array({0, "u", "", null})},
        {"Signal_SetliveNotifyCallBack", [] { Signal_SetliveNotifyCallBack(recordLive); },
         [] { standin_fireLive(2); }, array({2})},
        {"Signal_SetReceiveSignalCallback",
         [] { Signal_SetReceiveSignalCallback(recordReceive); },
         [] { standin_deliverSignal("{\"seq\":1}"); }, array({"{\"seq\":1}"})},
        {"Signal_SetOnMuteGroupMemberNotify",
         [] { Signal_SetOnMuteGroupMemberNotify(recordNotice); },
         [] { standin_fireMute(nullptr); }, array({null})},
        {"Signal_SetChannelSwitchNotifyCallBack",
         [] { Signal_SetChannelSwitchNotifyCallBack(recordChannelSwitch); },
         [] { standin_fireChannelSwitch("udp"); }, array({"udp"})},
        {"Signal_SetKickedOfflineCallback",
         [] { Signal_SetKickedOfflineCallback(recordNotice); },
         [] { standin_fireKickedOffline(""); }, array({""})},
    };
}

// Each registration alone, so a delivery routed to another registration's
// routine finds nothing registered and the row fails.
TEST_F(DeliveriesTest, EachDeliveryReachesItsOwnRoutineOnTheDeliveryThread) {
    const std::vector<Delivery> rows = deliveries();
    for (const Delivery& row : rows) {
        // The single event expected below depends on the reset dropping the routine that the row
        // before registered.
        standin_reset();
        recordedEvents().clear();
        row.registerRoutine();
        EXPECT_TRUE(standin_isRegistered(row.registration));
        // Fires all 14 deliveries, including the row's own, while one routine is registered.
        // Thirteen must vanish and one must arrive with the row's arguments.
        for (const Delivery& other : rows) {
            other.fire();
        }
        ASSERT_TRUE(standin_waitIdle(kDeadlineMs));
        // Taken as a copy after the wait, so the delivery thread has nothing left to add for this
        // row.
        const std::vector<Event> events = recordedEvents().events();
        ASSERT_EQ(events.size(), 1u) << row.registration;
        EXPECT_EQ(events[0].args, row.expected) << row.registration;
        EXPECT_NE(events[0].thread, std::this_thread::get_id()) << row.registration;
    }
}

TEST_F(DeliveriesTest, NothingIsDeliveredWithoutARegisteredRoutine) {
    for (const Delivery& row : deliveries()) {
        EXPECT_FALSE(standin_isRegistered(row.registration));
        row.fire();
    }
    // The routine is looked up when a delivery runs: the ones above must have
    // run before a routine is registered, even for a moment.
    ASSERT_TRUE(standin_waitIdle(kDeadlineMs));
    // Registering null takes the routine away again, so the signal sent below must be dropped like
    // the deliveries before it.
    Signal_SetReceiveSignalCallback(recordReceive);
    Signal_SetReceiveSignalCallback(nullptr);
    EXPECT_FALSE(standin_isRegistered("Signal_SetReceiveSignalCallback"));
    // A null name is answered with false, just like a name without a routine.
    EXPECT_FALSE(standin_isRegistered(nullptr));
    standin_deliverSignal("{}");
    ASSERT_TRUE(standin_waitIdle(kDeadlineMs));
    EXPECT_TRUE(recordedEvents().events().empty());
}

// With the delivery thread held up, deliveries wait in the queue: their
// texts must be copies, and the routine is the one registered when they run.
TEST_F(DeliveriesTest, QueuedDeliveriesKeepOrderCopiesAndTheRoutineOfRunTime) {
    DeliveryGate gate;
    // Has to come before the first signal; otherwise the delivery thread could run signals while
    // no routine is registered and drop them.
    gate.block();
    // One buffer serves all the signals. If the queue kept pointers, the first three deliveries
    // would all read "overwritten" instead of their own text. That text needs 12 of the 16 bytes.
    char text[16];
    for (const char* signal : {"first", "second", "third"}) {
        std::strcpy(text, signal);
        standin_deliverSignal(text);
    }
    std::strcpy(text, "overwritten");
    // A null signal takes its place in the queue too and arrives fourth, as JSON null.
    standin_deliverSignal(nullptr);
    // Registered after all four signals were queued. A lookup at queueing time would have found no
    // routine and lost them.
    Signal_SetReceiveSignalCallback(recordReceive);
    gate.open();

    ASSERT_TRUE(standin_waitIdle(kDeadlineMs));
    std::vector<Json::Value> received;
    for (const Event& event : recordedEvents().events()) {
        received.push_back(event.args);
    }
    // The exact list checks number, order and texts at once: a lost, repeated or swapped signal
    // makes it differ.
    const std::vector<Json::Value> expected = {array({"first"}), array({"second"}),
                                               array({"third"}), array({null})};
    EXPECT_EQ(received, expected);
}

}  // namespace
}  // namespace standin_test
