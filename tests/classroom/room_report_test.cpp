// A room's report summed over its hosts, as the broker room and the room of
// test hosts build it: every count, and what is not a count.
#include <gtest/gtest.h>

#include "demo/classroom/classroom_report.h"

namespace classroom {
namespace {

TEST(RoomReport, SumsTheHostsCountsAndKeepsTheirBoundLinesAndGapWait) {
    ClassroomReport first;
    first.delivered = 2;
    first.latenciesMs = {5};
    first.boundLines = {"p1: recvQueue over its budget"};
    first.gapWaitMs = kLibraryGapWaitMs;
    ClassroomReport second = first;
    second.delivered = 3;
    second.boundLines = {"p2: recvKeyMap over its budget"};

    ClassroomReport room;
    addReport(room, first);
    addReport(room, second);
    EXPECT_EQ(room.delivered, 5);
    EXPECT_EQ(room.latenciesMs, (std::vector<int64_t>{5, 5}));
    EXPECT_EQ(room.boundLines, (std::vector<std::string>{"p1: recvQueue over its budget",
                                                         "p2: recvKeyMap over its budget"}));
    EXPECT_EQ(room.gapWaitMs, kLibraryGapWaitMs);
}

// Each custom signal the host did not get is told apart by where it was:
// a copy reached the library (either road, or a history reply), only the
// service stored it, or neither; one delivered and a control signal count
// in none.
TEST(RoomReport, TellsLossesApartByWhereTheSignalWas) {
    standin::RoomLedger ledger;
    const auto signal = [&](int seq, bool stored, std::vector<int64_t> service,
                            std::vector<int64_t> other) {
        standin::SentSignal sent;
        sent.sender = "p1";
        sent.seq = seq;
        sent.storedByService = stored;
        sent.serviceArrivals = std::move(service);
        sent.otherArrivals = std::move(other);
        ledger.signals.push_back(sent);
    };
    signal(1, true, {10}, {});   // delivered
    signal(2, true, {20}, {});   // held: the service road brought it
    signal(3, false, {}, {30});  // held: the other road brought it
    signal(4, true, {}, {});     // stored, brought by neither road
    signal(5, false, {}, {});    // nowhere
    signal(6, true, {}, {});     // in a history reply
    signal(7, true, {}, {});     // a control signal: not the host's to get
    ledger.signals.back().kind = standin::SignalKind::classControl;
    signal(8, true, {}, {});     // stored, after the last number heard: no gap showed it
    ledger.areaQueries.push_back(standin::AreaQuery{40, 0, {"p1_6"}});
    HostRecord host;
    host.deliveries.push_back(Delivery{"p1", 1, 15});

    const ClassroomReport report = buildReport(ledger, host);
    EXPECT_EQ(report.lostHeldByLibrary, 3);
    EXPECT_EQ(report.lostStoredByService, 2);
    EXPECT_EQ(report.lostStoredAfterLastHeard, 1);
    EXPECT_EQ(report.lostNowhere, 1);
    EXPECT_FALSE(report.lostNothingHeld());
    const Json::Value json = reportJson(report);
    EXPECT_EQ(json["lost"]["heldByLibrary"].asInt(), 3);
    EXPECT_EQ(json["lost"]["storedByService"].asInt(), 2);
    EXPECT_EQ(json["lost"]["storedAfterLastHeard"].asInt(), 1);
    EXPECT_EQ(json["lost"]["nowhere"].asInt(), 1);
    EXPECT_FALSE(json["lostNothingHeld"].asBool());

    ClassroomReport room;
    addReport(room, report);
    addReport(room, report);
    EXPECT_EQ(room.lostHeldByLibrary, 6);
    EXPECT_EQ(room.lostStoredByService, 4);
    EXPECT_EQ(room.lostStoredAfterLastHeard, 2);
    EXPECT_EQ(room.lostNowhere, 2);

    ClassroomReport onlyNowhere;
    onlyNowhere.lostNowhere = 4;
    EXPECT_TRUE(onlyNowhere.lostNothingHeld()) << "what nobody held cannot be asked of the library";
    onlyNowhere.duplicatesDelivered = 1;
    EXPECT_FALSE(onlyNowhere.lostNothingHeld());
}

// A receipt given up although answered counts against the library only
// when the library had taken the answer in half a second before the give-up,
// as the host can tell: it got a signal that reached the library after the
// answer on the service road alone (its intake is first in, first out). A
// library seconds behind its roads (ordering a history reply on a loaded
// machine) has not. Here the answer reaches the library at 1000 and p1_1
// after it, at 1100.
TEST(RoomReport, AReceiptAnswerCountsFromWhenTheLibraryTookItIn) {
    struct Case {
        const char* what;
        int64_t answerAt;
        int64_t deliveredAt;  // p1_1 at the host
        int64_t otherRoadAt;  // p1_1's copy on the other road; -1 for none
        int64_t queriedAt;    // a history reply that held p1_1; -1 for none
        bool lostAlthoughAnswered;
    };
    const Case cases[] = {
        {"delivered well before the give-up", 1000, 1200, -1, -1, true},
        {"delivered after the give-up: the library was behind", 1000, 5100, -1, -1, false},
        {"delivered within the margin", 1000, 4700, -1, -1, false},
        {"the other road may have brought it first", 1000, 1200, 1150, -1, false},
        {"its copy on the other road came after it", 1000, 1200, 1300, -1, true},
        {"a history reply, which goes ahead, held it", 1000, 1200, -1, 1150, false},
        {"it reached the library before the answer", 1200, 1300, -1, -1, false},
        {"no answer reached the library", -1, 1200, -1, -1, false},
    };
    for (const Case& c : cases) {
        standin::RoomLedger ledger;
        standin::SentSignal sent;
        sent.sender = "p1";
        sent.seq = 1;
        sent.storedByService = true;
        sent.serviceArrivals = {1100};
        if (c.otherRoadAt >= 0) sent.otherArrivals = {c.otherRoadAt};
        ledger.signals.push_back(sent);
        if (c.queriedAt >= 0) ledger.areaQueries.push_back(standin::AreaQuery{c.queriedAt, 0, {"p1_1"}});
        standin::LocalSend send;
        send.receiptId = "r1";
        send.firstAnswerArrivalMs = c.answerAt;
        ledger.localSends.push_back(send);
        HostRecord host;
        host.deliveries.push_back(Delivery{"p1", 1, c.deliveredAt});
        host.receiptResults.push_back(ReceiptResult{"r1", -1, 5000});

        const ClassroomReport report = buildReport(ledger, host);
        EXPECT_EQ(report.receiptsReportedLost, 1) << c.what;
        EXPECT_EQ(report.receiptsLostAlthoughAnswered, c.lostAlthoughAnswered ? 1 : 0) << c.what;
    }
}

// A signal delivered after later numbers of its sender is explained when its
// own service copy came after them, or after the gap wait (30 ms) that the
// first copy of a higher number began was over, within the slack of a
// copy's stamp (10 ms), or while an outage held the service road's arrivals
// back (here from 4000 for 12 s); one that the library had in time, out of
// any outage, is not.
TEST(RoomReport, AnOutOfOrderDeliveryIsExplainedByALateCopyOrAnOutage) {
    struct Case {
        int64_t serviceArrival;
        int64_t higherCopyAt;  // -1: the higher number came by no road
        bool explained;
    };
    for (const Case& c : {Case{1000, -1, false}, Case{3999, -1, true}, Case{4500, -1, true},
                          Case{6000, -1, true}, Case{915, 900, false}, Case{925, 900, true},
                          Case{1000, 900, true}}) {
        standin::RoomLedger ledger;
        ledger.outages.push_back(standin::Outage{4000, 12000});
        for (int seq : {1, 2}) {
            standin::SentSignal sent;
            sent.sender = "p1";
            sent.seq = seq;
            sent.storedByService = true;
            if (seq == 1) sent.serviceArrivals = {c.serviceArrival};
            if (seq == 2 && c.higherCopyAt >= 0) sent.otherArrivals = {c.higherCopyAt};
            ledger.signals.push_back(sent);
        }
        HostRecord host;
        host.deliveries.push_back(Delivery{"p1", 2, 5000});
        host.deliveries.push_back(Delivery{"p1", 1, 17000});
        const ClassroomReport report = buildReport(ledger, host);
        EXPECT_EQ(report.outOfOrder, 1) << c.serviceArrival;
        EXPECT_EQ(report.orderHeld(), c.explained) << c.serviceArrival;
    }
}

}  // namespace
}  // namespace classroom
