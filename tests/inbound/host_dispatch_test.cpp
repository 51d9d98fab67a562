// What the host receives from the dispatch worker after each start.
#include "inbound/host_dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_fixture.h"
#include "manager/signal_manager.h"
#include "signal_texts.h"

namespace kiv {
namespace {

using kivtest::receivedSignal;

// The text is built by hand, not by the JSON writer, so a test can compare the payload byte for
// byte with what it put into the page.
std::string midSignal(const std::string& receiver, int seq, int64_t t) {
    return R"({"ruIds":[")" + receiver + R"("],"suId":"p","seq":)" + std::to_string(seq) +
           R"(,"t":)" + std::to_string(t) + "}";
}

// Fills the page up to padTo with signals for "other", which are not delivered and so never show
// in the expected lists. A first page padded to 500 elements is followed by a fetch of the next
// one; the shorter second page ends the history.
std::string page(const std::vector<std::string>& signals, int padTo = 0) {
    Json::Value list(Json::arrayValue);
    for (const std::string& signal : signals) list.append(signal);
    for (int i = static_cast<int>(signals.size()); i < padTo; ++i)
        list.append(midSignal("other", 1000 + i, 1));
    return kivtest::pageReplyOf(list);
}

class Dispatch : public kivtest::CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        // The signals addressed to "me" count as the user's own only with this id, so it has to be
        // set before startWork.
        manager.config.ownUserId.store("me");
    }
    void TearDown() override {
        // Stops the work before the base fixture is torn down. A test may have stopped it already,
        // so a second stop must do no harm.
        manager.stop();
        CoreFixture::TearDown();
    }

    // Every dispatch event in order: "mid:<payload>", "over", "live:<payload>".
    std::vector<std::string> dispatched() {
        std::vector<std::string> seen;
        for (const auto& event : host.events()) {
            if (event.name == "signal_onMidSignalCallback") seen.push_back("mid:" + event.payload);
            // The payload is appended, so a bare "over" in an expected list also proves that the
            // marker's payload is empty.
            if (event.name == "signal_onMidOverCallback") seen.push_back("over" + event.payload);
            if (event.name == "signal_onReceiveSignalCallback") seen.push_back("live:" + event.payload);
        }
        return seen;
    }

    SignalManager& manager = SignalManager::instance();
};

TEST_F(Dispatch, WithoutFetchingTheMarkerComesFirst) {
    manager.startWork(false);
    // Handed in directly after the start, so the marker must already be ahead of it in the queue;
    // a marker queued later would come out second.
    manager.intake.recvSignalRoadMsg(receivedSignal("A", 1).c_str());
    ASSERT_TRUE(host.waitFor([&] { return dispatched().size() == 2; }));
    EXPECT_EQ(dispatched(),
              (std::vector<std::string>{"over", "live:" + receivedSignal("A", 1)}));
    EXPECT_TRUE(kivtest::standinCallsOf("Signal_QuerySignalling").empty());
}

TEST_F(Dispatch, MidSignalsComeInPageOrderThenTheMarkerThenLiveSignals) {
    const std::string a = midSignal("me", 1, 10);
    const std::string b = midSignal("me", 2, 20);
    const std::string c = midSignal("me", 3, 30);
    // An empty receiver list addresses everybody, so d is delivered like the signals that name
    // "me".
    const std::string d = R"({"ruIds":[],"suId":"p","seq":4,"t":40})";
    const std::string e = midSignal("me", 5, 4000);
    const std::string lastNotMine = midSignal("other", 6, 9000);
    // Both replies are queued before the start, because the fetch begins with it. In this page
    // "not json" and the padding are dropped without ending the page, as b and c after it still
    // arrive.
    standin_pushQueryReply("mid", true, 0, page({a, "not json", b, c}, 500).c_str(), true);
    standin_pushQueryReply("mid", true, 0, page({d, e, lastNotMine}).c_str(), true);
    manager.startWork(true);
    manager.intake.recvSignalRoadMsg(receivedSignal("A", 1).c_str());
    // Seven is five mid signals, the marker and the live signal.
    ASSERT_TRUE(host.waitFor([&] { return dispatched().size() == 7; }));
    EXPECT_EQ(dispatched(), (std::vector<std::string>{"mid:" + a, "mid:" + b, "mid:" + c,
                                                      "mid:" + d, "mid:" + e, "over",
                                                      "live:" + receivedSignal("A", 1)}));
    manager.stop();
    // Neither e's 4000 nor the final 9000 counts: e is addressed to the user but not last, and the
    // last element is for somebody else.
    EXPECT_EQ(manager.serverTime.lastSignalTime(), 1000) << "only an addressed last element counts";
    EXPECT_TRUE(host.eventsNamed("OnVersionCheckErrorMsg").empty()) << "mid signals are not processed";
}

TEST_F(Dispatch, APageElementThatIsNoTextEndsOnlyItsPage) {
    const std::string a = midSignal("me", 1, 10);
    const std::string b = midSignal("me", 2, 20);
    Json::Value list(Json::arrayValue);
    list.append(a);
    // The elements after the 7 are all addressed to "me", so reading on past it would show up as
    // extra "mid:" entries. The page still holds 500 elements, which is why the second one is
    // fetched and b arrives.
    list.append(7);
    while (list.size() < 500) list.append(midSignal("me", 100, 1));  // skipped after the 7
    standin_pushQueryReply("mid", true, 0, kivtest::pageReplyOf(list).c_str(), true);
    standin_pushQueryReply("mid", true, 0, page({b}).c_str(), true);
    manager.startWork(true);
    ASSERT_TRUE(host.waitForEvent("signal_onMidOverCallback"));
    EXPECT_EQ(dispatched(), (std::vector<std::string>{"mid:" + a, "mid:" + b, "over"}));
}

TEST_F(Dispatch, FailedFetchQueuesNoMarker) {
    standin_pushQueryReply("mid", false, 0, nullptr, true);
    manager.startWork(true);
    // Waits for the failed fetch to be reported before the live signal goes in. The live signal
    // then proves that delivery works without a marker, and a marker queued at the failure would
    // have been seen before it.
    ASSERT_TRUE(host.waitForEvent("checkMidMsgCallback"));
    manager.intake.recvSignalRoadMsg(receivedSignal("A", 1).c_str());
    ASSERT_TRUE(host.waitForEvent("signal_onReceiveSignalCallback"));
    EXPECT_EQ(dispatched(), (std::vector<std::string>{"live:" + receivedSignal("A", 1)}));
}

TEST_F(Dispatch, EmptyHistoryGivesOnlyTheMarker) {
    // No query reply is queued here, so the fetch finds no signals and still has to close with the
    // marker.
    manager.startWork(true);
    ASSERT_TRUE(host.waitForEvent("signal_onMidOverCallback"));
    EXPECT_EQ(dispatched(), (std::vector<std::string>{"over"}));
    EXPECT_EQ(host.eventsNamed("signal_onMidOverCallback")[0].payload, "");
}

TEST_F(Dispatch, UnknownRecordTypesAreLoggedNotDelivered) {
    manager.startWork(false);
    ASSERT_TRUE(host.waitForEvent("signal_onMidOverCallback"));
    // "MID" and "midover" show that a type is matched exactly, case included. The records go
    // straight into the dispatch queue, past the intake, since the type is what is tested.
    for (const char* type : {"Custom", "MID", "midover", ""}) {
        SignalMsgPtr record(new SignalMsg());
        record->msgType = type;
        record->content = "{}";
        manager.dispatch.append(std::move(record));
    }
    ASSERT_TRUE(host.waitForLog("dealCustomMsg:msgtype is not find,type="));
    EXPECT_TRUE(host.waitFor([&] { return manager.dispatch.size() == 0; }));
    EXPECT_EQ(dispatched(), (std::vector<std::string>{"over"}));
    std::vector<std::string> unknown;
    for (const std::string& line : host.logMessages())
        if (line.rfind("dealCustomMsg:", 0) == 0) unknown.push_back(line);
    // Four lines in the order of appending: an unknown type does not stop the worker from taking
    // the next record.
    EXPECT_EQ(unknown, (std::vector<std::string>{"dealCustomMsg:msgtype is not find,type=Custom",
                                                  "dealCustomMsg:msgtype is not find,type=MID",
                                                  "dealCustomMsg:msgtype is not find,type=midover",
                                                  "dealCustomMsg:msgtype is not find,type="}));
}

}  // namespace
}  // namespace kiv
