// Answers of the service functions, the sequence number and time offset,
// and what a reset forgets.
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "standin_fixture.h"

namespace standin_test {
namespace {

// The name is the key for standin_setAnswer(), so it must match the function that the call runs.
struct AnsweringFunction {
    const char* name;
    std::function<bool()> call;
};

// Lists the functions whose bool answer can be set, each with arguments it accepts.
std::vector<AnsweringFunction> answeringFunctions() {
    // Static, so that the lambdas can use them without a capture and they outlive this function,
    // which returns before the first lambda runs.
    static char buffer[256];
    static int length;
    static const MidQueryRequest mid{1, 500, "room"};
    static const RangeQueryRequest area{"room", 1, 500, 0, 0, 0};
    return {
        {"Signal_SetSignalLogPath", [] { return Signal_SetSignalLogPath("logs"); }},
        {"Signal_InitSignal",
         [] {
             return Signal_InitSignal("a", "b", "c", "user", "e", "room", "dim", nullptr,
                                      nullptr);
         }},
        {"Signal_JoinSignalGroup", [] { return Signal_JoinSignalGroup(nullptr, nullptr, ""); }},
        {"Signal_ReleaseIMSignal", [] { return Signal_ReleaseIMSignal(); }},
        {"Signal_SendCustomSignal",
         [] { return Signal_SendCustomSignal("{}", "{}", nullptr, nullptr, 0); }},
        {"Signal_QuerySignalling",
         [] {
             // The length goes in by address and may be changed by the call, so the capacity of
             // 256 is set again each time.
             length = sizeof buffer;
             return Signal_QuerySignalling(&mid, buffer, &length);
         }},
        {"Signal_RangeQuerySignalling",
         [] {
             length = sizeof buffer;
             return Signal_RangeQuerySignalling(&area, buffer, &length);
         }},
        {"Signal_OnlineOfflineNotify",
         [] { return Signal_OnlineOfflineNotify(1, 2, 3, 4, 5, nullptr, nullptr); }},
        {"Signal_InviteAVReqNotify",
         [] { return Signal_InviteAVReqNotify(1, 2, "u", 4, "{}", nullptr, "m"); }},
        {"Signal_InviteAVRespNotify",
         [] { return Signal_InviteAVRespNotify(1, 2, 3, 4, "{}", nullptr, "m"); }},
        {"Signal_HandReqNotify", [] { return Signal_HandReqNotify(1, 2, "{}", nullptr, "m"); }},
        {"Signal_CannelHandReqNotify",
         [] { return Signal_CannelHandReqNotify(1, 2, "{}", nullptr, "m"); }},
        {"Signal_HandRespNotify",
         [] { return Signal_HandRespNotify(1, 2, 3, "{}", nullptr, "m"); }},
    };
}

using AnswersTest = StandinTest;

// Tries all pairs: with 13 functions, each of the 13 rounds makes one of them answer false and
// expects true from the other 12. This catches an answer stored under the wrong name or shared by
// two functions.
TEST_F(AnswersTest, EachFunctionAnswersTrueUntilItsOwnAnswerIsSetFalse) {
    const std::vector<AnsweringFunction> functions = answeringFunctions();
    for (const AnsweringFunction& function : functions) {
        EXPECT_TRUE(function.call()) << function.name;
    }
    for (const AnsweringFunction& rejected : functions) {
        // Every round starts from the default answers, so a false left from an earlier round can't
        // hide a mistake.
        standin_reset();
        standin_setAnswer(rejected.name, false);
        for (const AnsweringFunction& function : functions) {
            // Compares addresses, which works because both loops take references into the same
            // vector; copies would never be equal.
            EXPECT_EQ(function.call(), &function != &rejected)
                << function.name << " while " << rejected.name << " answers false";
        }
        standin_setAnswer(rejected.name, true);
        EXPECT_TRUE(rejected.call()) << rejected.name;
    }
}

// Names must match exactly: the third one differs from a real name only by its trailing bracket
// and must have no effect.
TEST_F(AnswersTest, UnknownOrNullFunctionNamesChangeNothing) {
    standin_setAnswer(nullptr, false);
    standin_setAnswer("Signal_NoSuchFunction", false);
    standin_setAnswer("Signal_InitSignal(", false);
    for (const AnsweringFunction& function : answeringFunctions()) {
        EXPECT_TRUE(function.call()) << function.name;
    }
}

TEST_F(AnswersTest, SequenceAndTimeOffsetAreTheSetValues) {
    EXPECT_EQ(Signal_GetSignalSeq(), 0);
    EXPECT_EQ(Signal_GetSignalTimeOffset(), 0);
    // The value 2^40 does not fit in 32 bits, so a sequence number cut to an int on its way would
    // show.
    for (const int64_t value : {std::numeric_limits<int64_t>::min(), int64_t{-1},
                                int64_t{1} << 40, std::numeric_limits<int64_t>::max()}) {
        standin_setSignalSeq(value);
        standin_setTimeOffset(-value / 2);
        EXPECT_EQ(Signal_GetSignalSeq(), value);
        EXPECT_EQ(Signal_GetSignalTimeOffset(), -value / 2);
    }
}

// Changes one piece of each kind of state, resets, and then looks for leftovers.
TEST_F(AnswersTest, ResetForgetsEverythingThatWasSet) {
    standin_setAnswer("Signal_JoinSignalGroup", false);
    // Without automatic completion the callback of the next call is held back, which gives the
    // reset something to drop.
    standin_setAutoComplete("Signal_SendCustomSignal", false, 0);
    ASSERT_TRUE(Signal_SendCustomSignal("{}", "{}", recordCompletion, nullptr, 0));
    Signal_SetReceiveSignalCallback(recordReceive);
    standin_setSignalSeq(9);
    standin_setTimeOffset(-9);
    standin_addHistory("{\"seq\":1}", 1);
    standin_pushQueryReply("mid", false, 0, nullptr, true);
    // Proves that a completion really is held; otherwise the zero after the reset would say
    // nothing.
    ASSERT_EQ(standin_heldCompletions("Signal_SendCustomSignal"), 1);

    standin_reset();

    // Read before any further Signal_ function is called, since those calls are logged themselves
    // and would raise the count.
    EXPECT_EQ(standin_callCount(), 0);
    EXPECT_EQ(standin_heldCompletions("Signal_SendCustomSignal"), 0);
    EXPECT_FALSE(standin_isRegistered("Signal_SetReceiveSignalCallback"));
    EXPECT_EQ(Signal_GetSignalSeq(), 0);
    EXPECT_EQ(Signal_GetSignalTimeOffset(), 0);
    // Answers true again although it was set to false above.
    EXPECT_TRUE(Signal_JoinSignalGroup(nullptr, nullptr, nullptr));
    // No scripted failure is left, and the history is empty.
    const QueryResult page = queryMid(1, 500, 4096);
    // The reply pushed before the reset was a failure, so an answered query shows that it is gone.
    ASSERT_TRUE(page.answered);
    EXPECT_EQ(replyList(page), Json::Value(Json::arrayValue));
    // Completions fire on their own again; the one held before was dropped.
    ASSERT_TRUE(Signal_SendCustomSignal("{}", "{}", recordCompletion, nullptr, 0));
    ASSERT_TRUE(standin_waitIdle(kDeadlineMs));
    // Exactly one event: the completion of the new call. If the held one had survived the reset
    // and fired too, there would be two.
    EXPECT_EQ(recordedEvents().events().size(), 1u);
}

}  // namespace
}  // namespace standin_test
