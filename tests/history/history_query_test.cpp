// The two history queries against scripted and stored service answers.
#include "history/history_query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_fixture.h"
#include "manager/signal_manager.h"
#include "signal_texts.h"

namespace kiv {
namespace {

using kivtest::parseJson;
using kivtest::standinCallsOf;
using Lines = std::vector<std::string>;

// The sender and seq give the signal its key, so signalText("p", 503) is known as "p_503" once it
// reaches the intake.
std::string signalText(const std::string& sender, int seq, int64_t t = 1000) {
    return R"({"ruIds":[],"suId":")" + sender + R"(","seq":)" + std::to_string(seq) +
           R"(,"t":)" + std::to_string(t) + "}";
}

// A page reply holding n signals of sender "p", numbered from first.
std::string pageReply(int n, int first = 1) {
    Json::Value list(Json::arrayValue);
    // Each signal goes in as a JSON string, not as a nested object, which is why the tests read
    // entries back with asString().
    for (int i = 0; i < n; ++i) list.append(signalText("p", first + i));
    return kivtest::pageReplyOf(list);
}

void pushReply(const char* query, const std::string& text) {
    standin_pushQueryReply(query, true, 0, text.c_str(), true);
}

class Queries : public kivtest::CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        // Set after the base set-up, so that nothing done there can replace them. The scope must
        // show up in the requests, and "me" marks the signals the area query leaves out.
        manager.config.queryScope.store("room-5");
        manager.config.ownUserId.store("me");
    }

    // The buffer size that each query call of the function was given.
    std::vector<int> bufferSizes(const char* function) {
        std::vector<int> sizes;
        // The size is the third argument of both query functions, so one helper serves the mid and
        // the area query.
        for (const Json::Value& call : standinCallsOf(function)) sizes.push_back(call["args"][2].asInt());
        return sizes;
    }

    // The keys of what waits for the ordering worker, service-road
    // signals keyed as the worker keys them.
    std::vector<std::string> keysInIntake() {
        std::vector<std::string> keys;
        JsonReader reader;
        // takeAll empties the intake, so a second call shows only what was queued since the first.
        // The gap query test uses this to look at each page alone.
        for (const SignalMsgPtr& record : manager.recv.takeAll()) {
            // Such a record has no key until its content is read, so the key has to be worked out
            // here before it is copied.
            if (record->keyFromContent) keyFromContent(*record, reader);
            keys.push_back(record->signalKey);
        }
        return keys;
    }

    SignalManager& manager = SignalManager::instance();
};

// A page of 500 is full and makes the query ask for the next; 3 is short and ends it. The result
// is an array of pages, so its size, and the "Playback size" in the log, is 2 and not 503.
TEST_F(Queries, MidQueryPagesUntilAShortPage) {
    pushReply("mid", pageReply(500));
    pushReply("mid", pageReply(3, 501));
    std::string out;
    ASSERT_EQ(manager.history.getMidMsg(out), 0);
    const Json::Value pages = parseJson(out);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].size(), 500u);
    // The second page starts at 501, so its index 2 is signal 503.
    EXPECT_EQ(pages[1][2].asString(), signalText("p", 503));
    const auto calls = standinCallsOf("Signal_QuerySignalling");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1]["args"][0]["pageNum"].asInt(), 2);
    EXPECT_EQ(calls[1]["args"][0]["pageSize"].asInt(), 500);
    EXPECT_EQ(calls[1]["args"][0]["scope"].asString(), "room-5");
    EXPECT_EQ(bufferSizes("Signal_QuerySignalling"), (std::vector<int>{614400, 614400}));
    EXPECT_EQ(host.logMessages(),
              (Lines{"getMidMsg::QuerySignalling=>pageNum=1", "QuerySignalling data size is 500",
                     "getMidMsg::QuerySignalling=>pageNum=2", "QuerySignalling data size is 3",
                     "getMidMsg:::Playback size is 2"}));
}

// A full page cannot be told from the last one, so a history of exactly 500 costs a second
// request. The empty page that answers it is not added to the result.
TEST_F(Queries, AFullLastPageAsksOnceMoreAndAnEmptyPageEndsIt) {
    pushReply("mid", pageReply(500));
    std::string out;
    ASSERT_EQ(manager.history.getMidMsg(out), 0);  // page 2 comes from the empty history
    EXPECT_EQ(standinCallsOf("Signal_QuerySignalling").size(), 2u);
    EXPECT_EQ(parseJson(out).size(), 1u);
    EXPECT_EQ(host.logMessages().at(3), "QuerySignalling data size is 0");
}

TEST_F(Queries, NothingFoundGivesAnEmptyArray) {
    // Starts with old text to show that the output is replaced, not appended to or left alone.
    std::string out = "old";
    ASSERT_EQ(manager.history.getMidMsg(out), 0);
    EXPECT_EQ(out, "[]");
}

TEST_F(Queries, BufferGrowsToTwiceTheNeedAndKeepsThatSize) {
    // A failure with a positive length means the buffer was too small and names the size needed.
    // The same page is then asked again with twice that: 2 * 700000 = 1400000.
    standin_pushQueryReply("mid", false, 700000, nullptr, true);
    pushReply("mid", pageReply(500));
    pushReply("mid", pageReply(1, 501));
    std::string out;
    ASSERT_EQ(manager.history.getMidMsg(out), 0);
    EXPECT_EQ(bufferSizes("Signal_QuerySignalling"),
              (std::vector<int>{614400, 1400000, 1400000}));
    const Lines logs = host.logMessages();
    EXPECT_EQ(logs.at(0), "Before QuerySignaling len is 1400000");
    EXPECT_EQ(logs.at(1), "After QuerySignaling len is 1400000");
    EXPECT_EQ(logs.at(2), "getMidMsg::QuerySignalling=>pageNum=1");
    EXPECT_EQ(parseJson(out).size(), 2u);
}

// Needing more than 8388608 bytes is handled apart from a failed call: the page is not retried,
// the pages already collected are kept and the result stays 0.
TEST_F(Queries, PageOverTheBufferCeilingEndsThePaging) {
    pushReply("mid", pageReply(500));
    standin_pushQueryReply("mid", false, 2000000000, nullptr, true);
    std::string out;
    ASSERT_EQ(manager.history.getMidMsg(out), 0) << "a page too large is not a failed query";
    EXPECT_EQ(parseJson(out).size(), 1u);
    EXPECT_EQ(standinCallsOf("Signal_QuerySignalling").size(), 2u) << "no buffer is grown for it";
    // The full log records are needed here because logMessages() gives the texts without their
    // level.
    const auto lines = host.logs();
    bool logged = false;
    for (const auto& line : lines)
        logged |= line.level == 1 && line.message ==
                                         "getMidMsg::QuerySignalling=>pageNum=2,reply of 2000000000 "
                                         "bytes over the ceiling of 8388608, query ends.";
    EXPECT_TRUE(logged);
}

// One way for page 2 to go wrong after a good page 1. The replies are consumed in order, so a case
// can also script the retry that follows a reported length.
struct FailureCase {
    const char* label;
    std::vector<std::string> replies;  // "!" = false with length 0, "!n" = false with length n
    Lines levelOneLines;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FailureCase.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.label; }

// Queries is already a test fixture, so only the parameter interface is added; TestWithParam would
// bring in a second ::testing::Test base.
class QueryFailures : public Queries, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(QueryFailures, ReportTheFailureAndKeepThePagesCollected) {
    pushReply("mid", pageReply(500));
    for (const std::string& reply : GetParam().replies) {
        // "!" scripts length 0, "!1000" length 1000 and "!-5" length -5. Only a positive length
        // leads to a retry with a larger buffer.
        if (reply[0] == '!')
            standin_pushQueryReply("mid", false, reply.size() > 1 ? std::stoi(reply.substr(1)) : 0,
                                   nullptr, true);
        else
            pushReply("mid", reply);
    }
    std::string out;
    EXPECT_EQ(manager.history.getMidMsg(out), 30);
    // Page 1 is still handed out although the call returns 30, so a caller can get both an error
    // and usable pages.
    EXPECT_EQ(parseJson(out).size(), 1u);
    const auto failures = host.eventsNamed("checkMidMsgCallback");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].payload, R"({"code":30})");
    EXPECT_EQ(host.logMessages().back(), R"(getMidMsg failed. checkMidMsgCallback.{"code":30})");
    Lines levelOne;
    for (const auto& line : host.logs())
        if (line.level == 1) levelOne.push_back(line.message);
    // A reply that arrived but was refused is logged word for word at level 1; a call that failed
    // outright leaves no such line.
    EXPECT_EQ(levelOne, GetParam().levelOneLines);
}

// In FailedRetry the first answer asks for more room and the second fails with no length, which
// ends the query. CodeAsText shows that the code must be the number 200, not the text "200". The
// labels become test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Pages, QueryFailures,
    ::testing::Values(
        FailureCase{"FailedPage", {"!"}, {}},
        FailureCase{"NegativeLength", {"!-5"}, {}},
        FailureCase{"FailedRetry", {"!1000", "!"}, {}},
        FailureCase{"CodeAsText", {R"({"code":"200","data":{"list":[]}})"},
                    {R"({"code":"200","data":{"list":[]}})"}},
        FailureCase{"OtherCode", {R"({"code":500})"}, {R"({"code":500})"}},
        FailureCase{"NotJson", {"<html>"}, {"<html>"}},
        FailureCase{"NotAnObject", {"[200]"}, {"[200]"}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.label; });

// A reply with code 200 but no list array is neither a failure nor a short page: paging goes on
// past it and it adds nothing to the result. Here two are skipped and the third reply, being
// short, ends the query.
TEST_F(Queries, PagesWithoutAListAreSkippedButNotForEver) {
    pushReply("mid", R"({"code":200})");
    pushReply("mid", R"({"code":200,"data":{"list":"x"}})");
    pushReply("mid", pageReply(2));
    std::string out;
    ASSERT_EQ(manager.history.getMidMsg(out), 0);
    EXPECT_EQ(parseJson(out).size(), 1u);
    EXPECT_EQ(standinCallsOf("Signal_QuerySignalling").size(), 3u);

    // Forgets the first query's calls and log lines, so that the counts below belong to the second
    // one alone.
    standin_clearCalls();
    host.clear();
    // More replies than the query may read, so that stopping after 10 comes from its own limit and
    // not from running out of answers.
    for (int i = 0; i < 50; ++i) pushReply("mid", R"({"code":200,"data":{}})");
    ASSERT_EQ(manager.history.getMidMsg(out), 0);
    EXPECT_EQ(out, "[]");
    EXPECT_EQ(standinCallsOf("Signal_QuerySignalling").size(), 10u);
    const auto lines = host.logs();
    // The warning is the last line but one, since the query still logs its closing line after it.
    EXPECT_EQ(lines.at(lines.size() - 2).level, 1);
    EXPECT_EQ(lines.at(lines.size() - 2).message,
              "getMidMsg::QuerySignalling=>pageNum=10,no list in 10 pages in a row, query ends.");
}

TEST_F(Queries, ReplyWithoutATerminatingNulIsReadOnlyWithinTheBuffer) {
    // Exactly as long as the first buffer, so the text fills it and leaves no room for a
    // terminating NUL. The reader has to stop at the buffer's size.
    const std::string filler(614400, ' ');
    standin_pushQueryReply("mid", true, 0, filler.c_str(), false);
    std::string out;
    EXPECT_EQ(manager.history.getMidMsg(out), 30);  // blanks only: not JSON
}

TEST_F(Queries, AreaQueryAsksFromTheLastSignalTime) {
    // The area query takes its start time from this shared value, so raising it decides how far
    // back the request reaches.
    manager.serverTime.raise(123456);
    std::string out;
    ASSERT_EQ(manager.history.getAreaMsg(out, {}), 0);
    const Json::Value request = standinCallsOf("Signal_RangeQuerySignalling").at(0)["args"][0];
    EXPECT_EQ(request["scope"].asString(), "room-5");
    EXPECT_EQ(request["pageNum"].asInt(), 1);
    EXPECT_EQ(request["pageSize"].asInt(), 500);
    EXPECT_EQ(request["startTime"].asInt64(), 123456);
    EXPECT_EQ(request["reserved1"].asInt64(), 0);
    EXPECT_EQ(request["reserved2"].asInt64(), 0);
    EXPECT_EQ(host.logMessages(),
              (Lines{"getAreaMsg::Start request areamsg.",
                     "getAreaMsg::::RangeQuerySignalling=>pageNum=1",
                     "::RangeQuerySignalling data size is 0", "getAreaMsg:::Playback size is 0"}));
}

// A gap query takes one page a call, each merged as it comes, so that the
// ordering worker goes on with the roads between pages.
TEST_F(Queries, AGapQueryAsksOnePageACallAndMergesEachAsItComes) {
    pushReply("area", pageReply(500));
    pushReply("area", pageReply(3, 501));
    std::vector<std::string> found;
    const auto sink = [&found](const std::string& key) { found.push_back(key); };
    manager.history.startGapMsg(1000, 5000);
    // A full page gives morePages and leaves the query running; the short second page gives
    // answered and closes it. Another call after that gives failed, so callers must start a new
    // query first.
    EXPECT_EQ(manager.history.nextGapPage(sink), HistoryQuery::GapStep::morePages);
    EXPECT_EQ(standinCallsOf("Signal_RangeQuerySignalling").size(), 1u);
    EXPECT_EQ(keysInIntake().size(), 500u) << "the first page waits for the worker on its own";
    EXPECT_TRUE(manager.history.gapQueryRunning());
    EXPECT_EQ(manager.history.nextGapPage(sink), HistoryQuery::GapStep::answered);
    EXPECT_FALSE(manager.history.gapQueryRunning());
    const auto calls = standinCallsOf("Signal_RangeQuerySignalling");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1]["args"][0]["pageNum"].asInt(), 2);
    EXPECT_EQ(calls[1]["args"][0]["startTime"].asInt64(), 1000);
    EXPECT_EQ(keysInIntake(), (std::vector<std::string>{"p_501", "p_502", "p_503"}));
    // The sink is told the key of every signal on both pages, 500 + 3, independently of what has
    // already been taken from the intake.
    EXPECT_EQ(found.size(), 503u);
    EXPECT_EQ(manager.history.nextGapPage(sink), HistoryQuery::GapStep::failed)
        << "no query in flight";
}

TEST_F(Queries, AreaQueryGrowsItsBufferTheSameWay) {
    // The new size follows the reported need alone: 2 * 1000 = 2000, although the first buffer was
    // larger. The retry has no scripted answer and so reads the stored signal.
    standin_pushQueryReply("area", false, 1000, nullptr, true);
    standin_addHistory(R"({"suId":"a","seq":1})", 0);
    std::string out;
    ASSERT_EQ(manager.history.getAreaMsg(out, {}), 0);
    EXPECT_EQ(bufferSizes("Signal_RangeQuerySignalling"), (std::vector<int>{614400, 2000}));
    const Lines logs = host.logMessages();
    EXPECT_EQ(logs.at(1), "Before ::RangeQuerySignalling len is 2000");
    EXPECT_EQ(logs.at(2), "After ::RangeQuerySignalling len is 2000");
    EXPECT_EQ(keysInIntake(), (std::vector<std::string>{"a_1"}));
}

// Builds a record whose key is given rather than read from the text, to stand for a signal the
// ordering worker already keyed and held back.
SignalMsgPtr intakeRecord(const std::string& text, const std::string& key) {
    SignalMsgPtr record(new SignalMsg());
    record->msgType = "custom";
    record->content = text;
    record->signalKey = key;
    return record;
}

// The merged order is query result, held-back signals, then what waited in the intake. Here a_1
// and a_2 keep their place in the result and their copies are dropped from the other two, leaving
// c_4 and _0, then b_1. The own signals me_9 and me_10 are left out.
TEST_F(Queries, AreaResultGoesFirstWithoutOwnSignalsOrCopiesOfWhatWaits) {
    standin_addHistory(signalText("a", 1, 500).c_str(), 0);
    standin_addHistory(signalText("me", 9, 600).c_str(), 0);
    standin_addHistory("not json", 0);
    // Without a seq there is no key. This text and the one before it stay in the result with empty
    // keys, and two empty keys do not count as copies of each other.
    standin_addHistory(R"({"suId":"a"})", 0);
    standin_addHistory(signalText("a", 2, 700).c_str(), 0);
    standin_addHistory(signalText("me", 10, 900).c_str(), 0);  // own, but its time counts
    manager.intake.recvSignalRoadMsg(signalText("a", 2).c_str());   // arrived during the query
    manager.intake.recvSignalRoadMsg(signalText("b", 1).c_str());
    SignalMsgQueue heldBack;
    heldBack.push_back(intakeRecord(signalText("a", 1), "a_1"));
    heldBack.push_back(intakeRecord(signalText("c", 4), "c_4"));
    heldBack.push_back(intakeRecord("[1]", "_0"));
    std::string out;
    // The queue is handed over, so the query becomes responsible for putting the held-back signals
    // back into the intake.
    ASSERT_EQ(manager.history.getAreaMsg(out, std::move(heldBack)), 0);
    EXPECT_EQ(keysInIntake(), (std::vector<std::string>{"a_1", "", "", "a_2", "c_4", "_0", "b_1"}));
    // 900 comes from me_10, which was not queued; the newest queued signal is only at 700.
    EXPECT_EQ(manager.serverTime.lastSignalTime(), 900);
}

// Held-back signals must survive a failed query. They return in their old order and ahead of b_1,
// which came in later, so a_1 and a_2 are still handled first.
TEST_F(Queries, FailedAreaQueryPutsTheHeldBackSignalsFirst) {
    standin_pushQueryReply("area", false, 0, nullptr, true);
    manager.intake.recvSignalRoadMsg(signalText("b", 1).c_str());
    SignalMsgQueue heldBack;
    heldBack.push_back(intakeRecord(signalText("a", 1), "a_1"));
    heldBack.push_back(intakeRecord(signalText("a", 2), "a_2"));
    std::string out;
    EXPECT_EQ(manager.history.getAreaMsg(out, std::move(heldBack)), 31);
    EXPECT_EQ(keysInIntake(), (std::vector<std::string>{"a_1", "a_2", "b_1"}));
    const auto failures = host.eventsNamed("checkAreaMsgCallback");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].payload, R"({"code":31})");
    EXPECT_EQ(host.logMessages().back(), R"(getAreaMsg failed. checkAreaMsgCallback.{"code":31})");
}

}  // namespace
}  // namespace kiv
