// Completions of accepted calls: fired on the delivery thread after the call
// returned, or held until the test fires them.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "standin_fixture.h"

namespace standin_test {
namespace {

using CompletionsTest = StandinTest;

// Only the address of this variable matters: calls hand it in as the user pointer and
// expectedCompletion looks for the same address in the recorded event. Its value is not read.
int userData;

// One call of each function that takes a completion. `method` is the
// caller's buffer, overwritten after the call returns; a RequestDone
// completion must still get the text it held during the call.
struct CompletingCall {
    const char* name;
    // Selects the shape of the recorded event: true expects the method text as fourth argument,
    // false expects the address of userData.
    bool requestDone;
    std::function<bool(const char* method)> call;
};

// Gives functions with different signatures one shape, so that a test can loop over them. The
// lambdas of user-pointer functions ignore the method argument. A new function with a completion
// needs a row here to be covered by both the automatic and the held test.
std::vector<CompletingCall> completingCalls() {
    return {
        {"Signal_InitSignal", false,
         [](const char*) {
             return Signal_InitSignal("a", "b", "c", "u", "e", "s", "d", recordCompletion,
                                      &userData);
         }},
        {"Signal_JoinSignalGroup", false,
         [](const char*) { return Signal_JoinSignalGroup(recordCompletion, &userData, "x"); }},
        {"Signal_SendCustomSignal", false,
         [](const char*) {
             return Signal_SendCustomSignal("{}", "{}", recordCompletion, &userData, 1);
         }},
        {"Signal_OnlineOfflineNotify", false,
         [](const char*) {
             return Signal_OnlineOfflineNotify(1, 0, 0, 0, 0, recordCompletion, &userData);
         }},
        {"Signal_InviteAVReqNotify", true,
         [](const char* method) {
             return Signal_InviteAVReqNotify(1, 2, "u", 4, "{}", recordRequestDone, method);
         }},
        {"Signal_InviteAVRespNotify", true,
         [](const char* method) {
             return Signal_InviteAVRespNotify(1, 2, 3, 4, "{}", recordRequestDone, method);
         }},
        {"Signal_HandReqNotify", true,
         [](const char* method) {
             return Signal_HandReqNotify(1, 2, "{}", recordRequestDone, method);
         }},
        {"Signal_CannelHandReqNotify", true,
         [](const char* method) {
             return Signal_CannelHandReqNotify(1, 2, "{}", recordRequestDone, method);
         }},
        {"Signal_HandRespNotify", true,
         [](const char* method) {
             return Signal_HandRespNotify(1, 2, 3, "{}", recordRequestDone, method);
         }},
    };
}

// Builds the arguments that recordCompletion or recordRequestDone would log. Null and empty texts
// stay apart because text() turns nullptr into JSON null and "" into an empty string.
Json::Value expectedCompletion(const CompletingCall& call, int code, const char* msg,
                               const char* data) {
    // Must stay the same wording as the format in callWithScratchMethod, for example "method of
    // Signal_HandReqNotify".
    const std::string method = std::string("method of ") + call.name;
    return call.requestDone ? array({code, text(msg), text(data), method.c_str()})
                            : array({code, text(msg), text(data), address(&userData)});
}

// Calls with a method text in a buffer that is overwritten afterwards.
bool callWithScratchMethod(const CompletingCall& call) {
    // The longest name in the table has 26 characters; with the 10 of "method of " and the
    // terminator that takes 37 of the 64 bytes.
    char method[64];
    std::snprintf(method, sizeof method, "method of %s", call.name);
    const bool accepted = call.call(method);
    // A completion that kept the caller's pointer instead of a copy would no longer find "method
    // of ..." here, and the comparison with expectedCompletion would fail.
    std::memset(method, 'X', sizeof method - 1);
    return accepted;
}

TEST_F(CompletionsTest, AutoCompletionRunsOnTheDeliveryThreadAfterTheCallReturned) {
    DeliveryGate gate;
    gate.block();  // Had the completion run inside the call, it would time out here.
    gate.open();
    ASSERT_TRUE(standin_waitIdle(kDeadlineMs));
    EXPECT_TRUE(gate.completionSawOpen());
    EXPECT_NE(gate.completionThread(), std::this_thread::get_id());
}

TEST_F(CompletionsTest, AutoCompletionCarriesTheConfiguredCodeAndEmptyTexts) {
    for (const CompletingCall& call : completingCalls()) {
        standin_reset();
        // The log is a static of the tests and keeps the events of the row before, which would
        // break the count of one below.
        recordedEvents().clear();
        // The code set here has to come back in the event, which shows that the setting belongs to
        // this function and that the completion uses it.
        standin_setAutoComplete(call.name, true, 1234);
        ASSERT_TRUE(callWithScratchMethod(call)) << call.name;
        // Without this wait the log could be read before the delivery thread has added the event.
        ASSERT_TRUE(standin_waitIdle(kDeadlineMs));
        const std::vector<Event> events = recordedEvents().events();
        ASSERT_EQ(events.size(), 1u) << call.name;
        EXPECT_EQ(events[0].args, expectedCompletion(call, 1234, "", "")) << call.name;
        EXPECT_NE(events[0].thread, std::this_thread::get_id()) << call.name;
    }
}

TEST_F(CompletionsTest, HeldCompletionFiresOnlyWhenCompletedWithTheGivenValues) {
    for (const CompletingCall& call : completingCalls()) {
        standin_reset();
        recordedEvents().clear();
        standin_setAutoComplete(call.name, false, 0);
        ASSERT_TRUE(callWithScratchMethod(call)) << call.name;
        // A held completion does not count as outstanding work: this wait succeeds although one is
        // still held, and only then does an empty log prove that it was not fired.
        ASSERT_TRUE(standin_waitIdle(kDeadlineMs));
        EXPECT_TRUE(recordedEvents().events().empty()) << call.name;
        ASSERT_EQ(standin_heldCompletions(call.name), 1) << call.name;

        // The null data has to reach the routine as null. The automatic completion gives empty
        // texts instead, so the two tests expect different values here.
        ASSERT_TRUE(standin_completeHeld(call.name, -7, "denied", nullptr)) << call.name;
        EXPECT_EQ(standin_heldCompletions(call.name), 0) << call.name;
        // The single held completion is used up, so a second attempt answers false. The count of
        // one event below confirms that it fired nothing either.
        EXPECT_FALSE(standin_completeHeld(call.name, 0, "", "")) << call.name;
        ASSERT_TRUE(standin_waitIdle(kDeadlineMs));
        const std::vector<Event> events = recordedEvents().events();
        ASSERT_EQ(events.size(), 1u) << call.name;
        EXPECT_EQ(events[0].args, expectedCompletion(call, -7, "denied", nullptr)) << call.name;
        EXPECT_NE(events[0].thread, std::this_thread::get_id()) << call.name;
    }
}

TEST_F(CompletionsTest, HeldCompletionsFireOldestFirstAndPerFunction) {
    // The two addresses tell the calls apart in the log, since both go through the same routine.
    int first = 0;
    int second = 0;
    standin_setAutoComplete("Signal_SendCustomSignal", false, 0);
    ASSERT_TRUE(Signal_SendCustomSignal("1", "", recordCompletion, &first, 0));
    ASSERT_TRUE(Signal_SendCustomSignal("2", "", recordCompletion, &second, 0));
    // The two held completions belong to Signal_SendCustomSignal; asking under another name
    // neither counts nor fires them.
    EXPECT_EQ(standin_heldCompletions("Signal_JoinSignalGroup"), 0);
    EXPECT_FALSE(standin_completeHeld("Signal_JoinSignalGroup", 0, "", ""));

    // Code 1 has to arrive with the address of first and code 2 with that of second. Firing the
    // newest first would swap the addresses.
    ASSERT_TRUE(standin_completeHeld("Signal_SendCustomSignal", 1, "a", "b"));
    ASSERT_TRUE(standin_completeHeld("Signal_SendCustomSignal", 2, nullptr, "c"));
    ASSERT_TRUE(standin_waitIdle(kDeadlineMs));
    const std::vector<Event> events = recordedEvents().events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].args, array({1, "a", "b", address(&first)}));
    EXPECT_EQ(events[1].args, array({2, Json::Value(), "c", address(&second)}));
}

TEST_F(CompletionsTest, RejectedCallsAndNullCompletionsFireNothing) {
    // Signal_JoinSignalGroup is left on automatic completion and Signal_HandReqNotify below is set
    // to hold, so a rejected call is tried in both modes.
    standin_setAnswer("Signal_JoinSignalGroup", false);
    EXPECT_FALSE(Signal_JoinSignalGroup(recordCompletion, &userData, nullptr));
    standin_setAutoComplete("Signal_HandReqNotify", false, 0);
    standin_setAnswer("Signal_HandReqNotify", false);
    EXPECT_FALSE(Signal_HandReqNotify(0, 0, nullptr, recordRequestDone, nullptr));
    EXPECT_EQ(standin_heldCompletions("Signal_HandReqNotify"), 0);

    // An accepted call without a completion must not leave an entry among the held ones, which is
    // why the count is 0 although the call answers true.
    standin_setAutoComplete("Signal_SendCustomSignal", false, 0);
    EXPECT_TRUE(Signal_SendCustomSignal(nullptr, nullptr, nullptr, &userData, 0));
    EXPECT_EQ(standin_heldCompletions("Signal_SendCustomSignal"), 0);
    EXPECT_TRUE(Signal_InitSignal(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr));
    EXPECT_TRUE(Signal_OnlineOfflineNotify(0, 0, 0, 0, 0, nullptr, nullptr));

    // The calls on automatic completion could only show a wrong event after the delivery thread
    // has run, so the log is checked after the wait.
    ASSERT_TRUE(standin_waitIdle(kDeadlineMs));
    EXPECT_TRUE(recordedEvents().events().empty());
}

// A completion that calls back into the service, as the product's room entry
// does when initialisation completes and it joins the group.
void SIGNAL_CALL joinOnInit(int, const char*, const char*, void*) {
    // Runs on the delivery thread. The completion of this join is queued behind the routine that
    // is still running, so "joined" and "waitIdle" are logged before it.
    recordedEvents().add("joined", array({Signal_JoinSignalGroup(recordCompletion, nullptr, "")}));
    recordedEvents().add("waitIdle", array({standin_waitIdle(0)}));
}

TEST_F(CompletionsTest, CompletionMayCallBackIntoTheService) {
    ASSERT_TRUE(Signal_InitSignal("", "", "", "", "", "", "", joinOnInit, nullptr));
    ASSERT_TRUE(standin_waitIdle(kDeadlineMs));
    // Expected order: "joined", then "waitIdle", both from joinOnInit, then the join's own
    // "completion".
    const std::vector<Event> events = recordedEvents().events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].args, array({true}));
    // Waiting for idle from the delivery thread answers false at once.
    EXPECT_EQ(events[1].args, array({false}));
    EXPECT_EQ(events[2].routine, "completion");
    // Calls are numbered from 0: the initialisation is call 0 and the join made inside its
    // completion is call 1.
    EXPECT_EQ(recordedCall(1)["fn"], "Signal_JoinSignalGroup");
}

}  // namespace
}  // namespace standin_test
