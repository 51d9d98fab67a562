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

}  // namespace
}  // namespace classroom
