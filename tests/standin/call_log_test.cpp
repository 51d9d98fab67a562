// The call log: one compact JSON object per Signal_* call, in call order.
#include <functional>
#include <string>
#include <vector>

#include "standin_fixture.h"

namespace standin_test {
namespace {

using CallLogTest = StandinTest;

// A call and the complete log entry it must leave, so an extra, missing or reordered argument
// makes the comparison fail.
struct LoggedCall {
    std::function<void()> call;
    Json::Value expected;
};

// Only the address is used, as a context pointer that the log must show as a number.
int marker;
// At namespace scope, so that the lambda making the call and the expected text refer to the same
// address.
char queryBuffer[64];

// Pairs calls with their entries. A null text is logged as null, but a null callback, context or
// buffer as 0. Requests are written out field by field, and a null request is null.
std::vector<LoggedCall> loggedCalls() {
    static int length;
    static const MidQueryRequest mid{3, 500, "room"};
    // The start time needs more than 32 bits, and the scope is null, so the entry shows both a
    // full 64-bit number and a null inside a request.
    static const RangeQueryRequest area{nullptr, 2, 500, -1, 1700000000123, 7};
    return {
        {[] { Signal_SetSignalLogPath(nullptr); },
         expectedCall("Signal_SetSignalLogPath", array({Json::Value()}))},
        {[] { Signal_LimitSwitch(1); }, expectedCall("Signal_LimitSwitch", array({1}))},
        {[] {
             Signal_InitSignal("t1", nullptr, "t3", "user", "", "scope", "dim", recordCompletion,
                               &marker);
         },
         expectedCall("Signal_InitSignal",
                      array({"t1", Json::Value(), "t3", "user", "", "scope", "dim",
                             address(recordCompletion), address(&marker)}))},
        {[] { Signal_SendCustomSignal("body", "base", nullptr, nullptr, 2); },
         expectedCall("Signal_SendCustomSignal", array({"body", "base", 0, 0, 2}))},
        {[] { Signal_OnlineOfflineNotify(4, -1, 2147483647, 0, 5, nullptr, &marker); },
         expectedCall("Signal_OnlineOfflineNotify",
                      array({4, -1, 2147483647, 0, 5, 0, address(&marker)}))},
        {[] { Signal_InviteAVRespNotify(1, 2, 3, 4, "{\"a\":1}", recordRequestDone, "m"); },
         expectedCall("Signal_InviteAVRespNotify",
                      array({1, 2, 3, 4, "{\"a\":1}", address(recordRequestDone), "m"}))},
        {[] {
             // The log shows the value behind the length pointer, here 64, and not its address. It
             // has to be set right before the call because the query may change it.
             length = sizeof queryBuffer;
             Signal_QuerySignalling(&mid, queryBuffer, &length);
         },
         expectedCall("Signal_QuerySignalling",
                      parseJson("[{\"pageNum\":3,\"pageSize\":500,\"scope\":\"room\"}," +
                                std::to_string(address(queryBuffer).asUInt64()) + ",64]"))},
        {[] { Signal_RangeQuerySignalling(&area, nullptr, nullptr); },
         expectedCall("Signal_RangeQuerySignalling",
                      parseJson("[{\"scope\":null,\"pageNum\":2,\"pageSize\":500,"
                                "\"reserved1\":-1,\"startTime\":1700000000123,"
                                "\"reserved2\":7},0,null]"))},
        {[] { Signal_QuerySignalling(nullptr, nullptr, nullptr); },
         expectedCall("Signal_QuerySignalling", array({Json::Value(), 0, Json::Value()}))},
        {[] { Signal_GetSignalSeq(); }, expectedCall("Signal_GetSignalSeq", array({}))},
        {[] { Signal_SetKickoutNotifyCallBack(recordNotice); },
         expectedCall("Signal_SetKickoutNotifyCallBack", array({address(recordNotice)}))},
        {[] { Signal_SetKickoutNotifyCallBack(nullptr); },
         expectedCall("Signal_SetKickoutNotifyCallBack", array({0}))},
    };
}

// Makes all calls first and compares afterwards, so entry i must belong to call i and no call may
// overwrite an earlier entry.
TEST_F(CallLogTest, RecordsEachCallWithItsArgumentsInCallOrder) {
    const std::vector<LoggedCall> calls = loggedCalls();
    for (const LoggedCall& call : calls) {
        call.call();
    }
    // An assertion, because the loop below reads entries by index and would be misleading with a
    // wrong count.
    ASSERT_EQ(standin_callCount(), static_cast<int>(calls.size()));
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(recordedCall(static_cast<int>(i)), calls[i].expected) << callText(int(i));
    }
}

TEST_F(CallLogTest, TextIsCompactJson) {
    // The two bytes of the accented letter must come out unescaped as UTF-8, while the quotes gain
    // a backslash. The space after \xa9 also ends the hex escape.
    Signal_SetSignalLogPath("caf\xc3\xa9 \"x\"");
    EXPECT_EQ(callText(0), "{\"args\":[\"caf\xc3\xa9 \\\"x\\\"\"],\"fn\":\"Signal_SetSignalLogPath\"}");
}

TEST_F(CallLogTest, CallTextCopiesOnlyWhenTheBufferFits) {
    Signal_LimitSwitch(0);
    const std::string expected = "{\"args\":[0],\"fn\":\"Signal_LimitSwitch\"}";
    // The size includes the terminating zero: the text has 38 characters, so 39 bytes are needed.
    const int needed = static_cast<int>(expected.size()) + 1;

    std::vector<char> buffer(static_cast<size_t>(needed), '#');
    // The needed size is returned whether or not anything is copied, so a caller can ask with a
    // null buffer first and then allocate.
    EXPECT_EQ(standin_callText(0, nullptr, 100), needed);
    // One byte too few copies nothing at all, not a shortened text: the next line finds every '#'
    // still in place.
    EXPECT_EQ(standin_callText(0, buffer.data(), needed - 1), needed);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(buffer.size(), '#'));
    // A negative size counts as too small and must not be taken for a huge unsigned one.
    EXPECT_EQ(standin_callText(0, buffer.data(), -5), needed);
    EXPECT_EQ(standin_callText(0, buffer.data(), needed), needed);
    EXPECT_EQ(std::string(buffer.data()), expected);

    // There is one call in the log, so 1 is the first index past the end. The 0 can't be confused
    // with a real size, which is at least 1 for the terminating zero.
    for (const int missing : {-1, 1, 1 << 30}) {
        EXPECT_EQ(standin_callText(missing, buffer.data(), needed), 0) << missing;
    }
    // Clearing makes index 0 missing as well, although it was readable a moment ago.
    standin_clearCalls();
    EXPECT_EQ(standin_callCount(), 0);
    EXPECT_EQ(standin_callText(0, buffer.data(), needed), 0);
}

TEST_F(CallLogTest, KeepsHugeTextsWhole) {
    // 8 << 20 is 8388608 characters, enough to expose a fixed buffer or a length limit on the way
    // through the log.
    const std::string body(8 << 20, 'x');
    ASSERT_TRUE(Signal_SendCustomSignal(body.c_str(), nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(recordedCall(0)["args"][0].asString(), body);
}

}  // namespace
}  // namespace standin_test
