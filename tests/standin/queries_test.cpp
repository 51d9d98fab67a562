// The two history queries: pages of the stored history, the 'buffer too
// small' answer, and scripted replies.
#include <cstring>
#include <string>
#include <vector>

#include "standin_fixture.h"

namespace standin_test {
namespace {

using QueriesTest = StandinTest;

// 65536 bytes. The biggest page here, 500 entries such as "{\"seq\":499}" at about 16 bytes with
// quotes, escapes and comma, takes roughly 8000.
constexpr int kLargeBuffer = 1 << 16;

// seqSignal(7) gives {"seq":7}, the form that pageSeqs reads back.
std::string seqSignal(int seq) {
    return "{\"seq\":" + std::to_string(seq) + "}";
}

// The seq of every entry of a page, in order.
std::vector<int> pageSeqs(const QueryResult& page) {
    std::vector<int> seqs;
    for (const Json::Value& entry : replyList(page)) {
        // An entry that is no string, such as the null of a null signal, becomes -1, so it shows
        // up in the comparison instead of shortening the list.
        seqs.push_back(entry.isString() ? parseJson(entry.asString())["seq"].asInt() : -1);
    }
    return seqs;
}

// The end is excluded: seqRange(400, 501) gives the 101 values from 400 to 500.
std::vector<int> seqRange(int first, int end) {
    std::vector<int> seqs;
    for (int seq = first; seq < end; ++seq) {
        seqs.push_back(seq);
    }
    return seqs;
}

TEST_F(QueriesTest, MidQueryPagesThroughTheWholeHistory) {
    // One signal more than a page of 500 holds, so page 2 consists of the single entry 500.
    for (int seq = 0; seq < 501; ++seq) {
        standin_addHistory(seqSignal(seq).c_str(), seq);
    }
    struct Page {
        int pageNum;
        int pageSize;
        std::vector<int> seqs;
    };
    // A page starts at (pageNum - 1) * pageSize: page 3 of 200 starts at 400 and has 101 entries
    // left. Page numbers or sizes of zero or less give an empty page that still counts as
    // answered. The last row multiplies to about 4.6e18, which does not fit an int, so the start
    // has to be worked out in a wider type.
    const Page pages[] = {
        {1, 500, seqRange(0, 500)}, {2, 500, {500}},        {3, 500, {}},
        {0, 500, {}},               {-1, 500, {}},          {1, 0, {}},
        {1, -500, {}},              {3, 200, seqRange(400, 501)},
        {2147483647, 2147483647, {}},
    };
    for (const Page& page : pages) {
        const QueryResult result = queryMid(page.pageNum, page.pageSize, kLargeBuffer);
        ASSERT_TRUE(result.answered) << page.pageNum << "/" << page.pageSize;
        EXPECT_EQ(pageSeqs(result), page.seqs) << page.pageNum << "/" << page.pageSize;
    }
}

TEST_F(QueriesTest, ReplyIsCompactJsonWithSignalsAsStrings) {
    standin_addHistory("{\"t\":\"caf\xc3\xa9\"}", 5);
    standin_addHistory(nullptr, 6);
    const QueryResult result = queryMid(1, 500, kLargeBuffer);
    ASSERT_TRUE(result.answered);
    EXPECT_EQ(result.reply,
              "{\"code\":200,\"data\":{\"list\":[\"{\\\"t\\\":\\\"caf\xc3\xa9\\\"}\",null]}}");
    // An answered query leaves the length at the size passed in; it does not report how long the
    // reply is.
    EXPECT_EQ(result.length, kLargeBuffer);
}

TEST_F(QueriesTest, AreaQuerySelectsFromItsStartTime) {
    // The time serves as seq as well, so the expected lists below can be read as times.
    for (const int time : {10, 20, 30, 40}) {
        standin_addHistory(seqSignal(time).c_str(), time);
    }
    struct Case {
        int64_t startTime;
        int pageNum;
        int pageSize;
        std::vector<int> seqs;
    };
    // The start time is included: 20 still selects the signal at 20. Pages are cut from the
    // selection, not from the whole history: 25 leaves 30 and 40, so page 2 of size 1 is 40 and
    // page 3 is empty.
    const Case cases[] = {
        {INT64_MIN, 1, 500, {10, 20, 30, 40}}, {20, 1, 500, {20, 30, 40}},
        {25, 1, 500, {30, 40}},                {25, 2, 1, {40}},
        {25, 3, 1, {}},                        {41, 1, 500, {}},
    };
    for (const Case& c : cases) {
        const QueryResult result = queryArea(c.startTime, c.pageNum, c.pageSize, kLargeBuffer);
        ASSERT_TRUE(result.answered) << c.startTime;
        EXPECT_EQ(pageSeqs(result), c.seqs) << c.startTime << " page " << c.pageNum;
    }
}

TEST_F(QueriesTest, TooSmallBufferAnswersTheSizeNeeded) {
    for (int seq = 0; seq < 300; ++seq) {
        standin_addHistory(seqSignal(seq).c_str(), seq);
    }
    const QueryResult small = queryMid(1, 500, 64);
    ASSERT_FALSE(small.answered);
    // On a reply that does not fit, the length comes back as the size needed, which the calls
    // below use as their buffer size.
    ASSERT_GT(small.length, 64);

    // One byte less than the reported size must still fail, so the size is exact and not merely
    // sufficient.
    EXPECT_FALSE(queryMid(1, 500, small.length - 1).answered);
    const QueryResult exact = queryMid(1, 500, small.length);
    ASSERT_TRUE(exact.answered);
    // The reported size counts the terminating null character, hence the 1 added to the length of
    // the text.
    EXPECT_EQ(static_cast<int>(exact.reply.size()) + 1, small.length);
    EXPECT_EQ(pageSeqs(exact), seqRange(0, 300));

    // A negative size is handled as a buffer that is too small. Start time 0 selects all 300
    // signals, so the size needed equals that of the other query.
    const QueryResult negative = queryArea(0, 1, 500, -1);
    EXPECT_FALSE(negative.answered);
    EXPECT_EQ(negative.length, small.length);
}

TEST_F(QueriesTest, UnusableCallsAnswerAFailedPage) {
    standin_addHistory("{}", 0);
    // The first three calls leave out one pointer after another: the request, the buffer, the
    // length. Where a length is passed it becomes 0, which sets a failed query apart from a buffer
    // that is too small, where it is positive.
    const MidQueryRequest mid{1, 500, nullptr};
    const RangeQueryRequest area{nullptr, 1, 500, 0, 0, 0};
    char buffer[256];
    int length = sizeof buffer;
    EXPECT_FALSE(Signal_QuerySignalling(nullptr, buffer, &length));
    EXPECT_EQ(length, 0);
    // The call before set the length to 0, so it has to be filled again for the next check to mean
    // anything.
    length = sizeof buffer;
    EXPECT_FALSE(Signal_RangeQuerySignalling(&area, nullptr, &length));
    EXPECT_EQ(length, 0);
    EXPECT_FALSE(Signal_QuerySignalling(&mid, buffer, nullptr));
    EXPECT_FALSE(Signal_RangeQuerySignalling(nullptr, nullptr, nullptr));

    // A rejected query leaves the scripted reply for the next one.
    standin_pushQueryReply("mid", true, 0, "scripted", true);
    standin_setAnswer("Signal_QuerySignalling", false);
    const QueryResult rejected = queryMid(1, 500, kLargeBuffer);
    EXPECT_FALSE(rejected.answered);
    EXPECT_EQ(rejected.length, 0);
    standin_setAnswer("Signal_QuerySignalling", true);
    EXPECT_EQ(queryMid(1, 500, kLargeBuffer).reply, "scripted");
}

TEST_F(QueriesTest, ScriptedRepliesComeFirstInOrderPerQuery) {
    standin_addHistory("{}", 0);
    // The arguments are the query, whether it is answered, the length reported on failure, the
    // text and whether to terminate it. A failure with length 0 is a failed page; one with 4096
    // asks for a larger buffer, however large the caller's is.
    standin_pushQueryReply("mid", false, 0, nullptr, true);
    standin_pushQueryReply("area", false, 777, "ignored", true);
    standin_pushQueryReply("mid", false, 4096, nullptr, false);
    standin_pushQueryReply("mid", true, 0, "{\"code\":500}", true);
    // Replies for an unknown or null query name must not turn up in either query; the results
    // below account for all the others.
    standin_pushQueryReply("other", false, 1, nullptr, true);
    standin_pushQueryReply(nullptr, false, 1, nullptr, true);

    // Asked first although a "mid" reply was pushed earlier: the two queries take their replies
    // from separate queues.
    const QueryResult area = queryArea(0, 1, 500, kLargeBuffer);
    EXPECT_FALSE(area.answered);
    EXPECT_EQ(area.length, 777);

    const QueryResult failed = queryMid(1, 500, kLargeBuffer);
    EXPECT_FALSE(failed.answered);
    EXPECT_EQ(failed.length, 0);
    const QueryResult grow = queryMid(1, 500, kLargeBuffer);
    EXPECT_FALSE(grow.answered);
    EXPECT_EQ(grow.length, 4096);
    EXPECT_EQ(queryMid(1, 500, kLargeBuffer).reply, "{\"code\":500}");
    // Scripted replies used up: the history answers both queries again.
    EXPECT_EQ(replyList(queryMid(1, 500, kLargeBuffer)), array({"{}"}));
    EXPECT_EQ(replyList(queryArea(0, 1, 500, kLargeBuffer)), array({"{}"}));
}

TEST_F(QueriesTest, ScriptedTextIsCutToTheBuffer) {
    struct Case {
        bool terminate;
        int bufferSize;
        std::string written;  // the buffer afterwards, '#' where untouched
    };
    // With termination one byte is kept for the null character, so size 4 gives "abc" and the
    // null; without it all 4 bytes are text. With size 10 the whole text fits. Size 0 writes
    // nothing, not even the terminator. The lengths are given to std::string because a literal
    // with an inner null would otherwise end there.
    const Case cases[] = {
        {false, 4, "abcd##"}, {true, 4, std::string("abc\0##", 6)},
        {false, 10, "abcdef##"}, {true, 10, std::string("abcdef\0#", 8)},
        {true, 0, "######"},
    };
    for (const Case& c : cases) {
        standin_pushQueryReply("area", true, 0, "abcdef", c.terminate);
        // Larger than the biggest size passed, 10, so a write past the given size still lands in
        // the vector and shows as a missing '#'.
        std::vector<char> buffer(16, '#');
        int length = c.bufferSize;
        const RangeQueryRequest request{"room", 1, 500, 0, 0, 0};
        // A cut reply still counts as answered, unlike a reply from the history that does not fit.
        EXPECT_TRUE(Signal_RangeQuerySignalling(&request, buffer.data(), &length));
        EXPECT_EQ(std::string(buffer.data(), c.written.size()), c.written)
            << c.terminate << "/" << c.bufferSize;
    }
}

}  // namespace
}  // namespace standin_test
