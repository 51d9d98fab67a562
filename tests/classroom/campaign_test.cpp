// The delivery campaign: the whole library under a table of fault
// profiles, each with a fixed seed, each checking the same promises from
// the classroom report. Every profile runs in its own process: the library
// keeps its ordering state for the life of a process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demo/classroom/classroom_run.h"

namespace classroom {
namespace {

struct Profile {
    const char* label;
    standin::RoadFaults service;
    standin::RoadFaults other;
    std::vector<standin::Outage> outages;
    bool otherRoad;
    int gapWaitMs;  // the library's wait for the other road's copy; below 0 its default
};

void PrintTo(const Profile& profile, std::ostream* os) { *os << profile.label; }

const standin::RoadFaults kClean{};
const standin::RoadFaults kLoss30{0.3, 0.0, 0.0, 0};
const standin::RoadFaults kDuplicateReorder{0.0, 0.1, 0.2, 150};
const standin::RoadFaults kEverything{0.3, 0.1, 0.2, 150};
const standin::RoadFaults kLossLateCopies{0.3, 0.0, 0.5, 50};
constexpr int kDefaultWait = -1;
const std::vector<standin::Outage> kNoOutage{};

class Campaign : public ::testing::TestWithParam<Profile> {
protected:
    ClassroomReport run(const Profile& profile) {
        RunOptions options;
        standin::RoomConfig& room = options.room;
        room.participants = 10;
        room.signalsPerSecond = 10;
        room.service = profile.service;
        room.other = profile.other;
        room.outages = profile.outages;
        room.otherRoadCarries = profile.otherRoad;
        room.seed = 4242;
        options.gapWaitMs = profile.gapWaitMs;
        options.localSendsPerSecond = 2;
        options.durationMs = 4000;
        for (const standin::Outage& outage : profile.outages)
            options.durationMs = std::max(options.durationMs, outage.startMs + outage.lengthMs + 2000);
        ClassroomReport report;
        std::string error;
        EXPECT_TRUE(runClassroom(options, nullptr, report, error)) << error;
        std::cout << reportText(report);
        return report;
    }
};

TEST_P(Campaign, KeepsThePromises) {
    const Profile& profile = GetParam();
    const ClassroomReport report = run(profile);
    ASSERT_GT(report.customSignals, 300);
    EXPECT_EQ(report.duplicatesDelivered, 0);
    EXPECT_EQ(report.lostWithMeans, 0) << "e.g. " << (report.lostWithMeansKeys.empty() ? "" : report.lostWithMeansKeys[0]);
    // The room's history stores every signal: nothing may be lost, a
    // sender's last signals that no road brought among them.
    EXPECT_EQ(report.lostHeldByLibrary + report.lostStoredByService, 0)
        << "e.g. " << (report.lostHeldKeys.empty() ? "" : report.lostHeldKeys[0]);
    EXPECT_EQ(report.receiptsUnresolved, 0);
    EXPECT_EQ(report.receiptsLostAlthoughAnswered, 0)
        << "e.g. " << (report.receiptsLostAlthoughAnsweredTimes.empty()
                           ? ""
                           : report.receiptsLostAlthoughAnsweredTimes[0]);
    EXPECT_GT(report.receiptsRequested, 0);
    EXPECT_GT(report.notificationsFired, 0);
    EXPECT_EQ(report.notificationsRelayed, report.notificationsFired);
    EXPECT_TRUE(report.boundLines.empty()) << "a classroom reaches no memory bound: "
                                           << report.boundLines.front();

    const bool serviceLoses = profile.service.loss > 0 || !profile.outages.empty();
    if (profile.otherRoad && serviceLoses) {
        EXPECT_GT(report.gapFills + report.recoveredByQuery, 0) << "the faults must leave gaps";
    }
    if (!profile.otherRoad) {
        // The control row: without the other road the history fills what
        // the service road lost.
        EXPECT_GT(report.serviceRoad.lost, 0);
        EXPECT_GT(report.recoveredByQuery, 0);
        EXPECT_EQ(report.gapFills, 0);
    }
    if (!profile.outages.empty()) {
        // Every outage, however short, ends in a query of the history.
        EXPECT_GE(report.areaQueries, static_cast<int64_t>(profile.outages.size()));
        EXPECT_GT(report.recoveredByQuery, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, Campaign,
    ::testing::Values(
        Profile{"NoFaults", kClean, kClean, kNoOutage, true, kDefaultWait},
        Profile{"ServiceRoadLoss30", kLoss30, kClean, kNoOutage, true, kDefaultWait},
        Profile{"BothRoadsLoss30", kLoss30, kLoss30, kNoOutage, true, kDefaultWait},
        Profile{"BothRoadsLoss30NoGapWait", kLoss30, kLoss30, kNoOutage, true, 0},
        Profile{"LossWithLateCopies", kLossLateCopies, kLossLateCopies, kNoOutage, true,
                kDefaultWait},
        Profile{"LossWithLateCopiesLongGapWait", kLossLateCopies, kLossLateCopies, kNoOutage,
                true, 200},
        Profile{"DuplicationAndReordering", kDuplicateReorder, kDuplicateReorder, kNoOutage, true,
                kDefaultWait},
        Profile{"Outage9900ms", kClean, kClean, {{1500, 9900}}, true, kDefaultWait},
        Profile{"Outage12s", kClean, kClean, {{1500, 12000}}, true, kDefaultWait},
        Profile{"ShortOutagesWithLoss", kLoss30, kLoss30, {{1000, 2000}, {4000, 1500}}, true,
                kDefaultWait},
        Profile{"EverythingAtOnce", kEverything, kEverything, {{1500, 12000}}, true, kDefaultWait},
        Profile{"EverythingAtOnceNoGapWait", kEverything, kEverything, {{1500, 12000}}, true, 0},
        Profile{"ControlWithoutTheOtherRoad", kLoss30, kClean, kNoOutage, false, kDefaultWait}),
    [](const ::testing::TestParamInfo<Profile>& info) { return info.param.label; });

}  // namespace
}  // namespace classroom
