// A room's report summed over its hosts, as the broker room and the room of
// test hosts build it: every count, and what is not a count.
#include <gtest/gtest.h>

#include "classroom_report.h"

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

}  // namespace
}  // namespace classroom
