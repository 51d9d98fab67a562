/*
 * Checks the clocks, GUIDs and ids of kiv::platform against the running system, along with the
 * seams that shift time and make GUID creation fail. Both clocks share one offset that outlives a
 * test, so the tests that set it return it to 0 before they compare the saved readings.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

namespace kiv::platform {
namespace {

int64_t systemClockMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

TEST(Platform, LocalTimeIsTheWallClockOfTheLocalZone) {
    // Local time differs from UTC by the zone's offset: at most 14 hours.
    const int64_t difference = localTimeMs() - systemClockMs();
    // The extra 1000 ms allow for the time between the two clock readings.
    EXPECT_LE(difference < 0 ? -difference : difference, 14 * 3600 * 1000 + 1000);
}

TEST(Platform, TestClockOffsetMovesBothClocks) {
    const int64_t localBefore = localTimeMs();
    const uint32_t tickBefore = tickCountMs();
    setTestClockOffsetMs(31000);
    const int64_t localAfter = localTimeMs();
    const uint32_t tickAfter = tickCountMs();
    setTestClockOffsetMs(0);
    EXPECT_GE(localAfter - localBefore, 31000);
    // The 5000 ms above the offset leave room for real time passing between the readings.
    EXPECT_LT(localAfter - localBefore, 36000);
    EXPECT_GE(static_cast<uint32_t>(tickAfter - tickBefore), 31000u);
    EXPECT_LT(static_cast<uint32_t>(tickAfter - tickBefore), 36000u);
}

TEST(Platform, TickCountWrapsInThirtyTwoBits) {
    // Cancels the current tick and goes 10 below zero, which wraps to 4294967286. Adding 20 then
    // gives 10, and the unsigned difference is still 20, plus any real time passed.
    setTestClockOffsetMs(-static_cast<int64_t>(tickCountMs()) - 10);  // just below 2^32
    const uint32_t beforeWrap = tickCountMs();
    setTestClockOffsetMs(testClockOffsetMs() + 20);
    const uint32_t afterWrap = tickCountMs();
    setTestClockOffsetMs(0);
    EXPECT_GT(beforeWrap, 0xFFFF0000u);
    EXPECT_LT(afterWrap, 0x10000u);
    EXPECT_GE(static_cast<uint32_t>(afterWrap - beforeWrap), 20u);
}

TEST(Platform, GuidsAreDistinctAndMarkedAsRandom) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        Guid guid;
        ASSERT_TRUE(newGuid(guid));
        EXPECT_EQ(guid.data3 >> 12, 4) << "version 4";
        EXPECT_EQ(guid.data4[0] >> 6, 2) << "variant 1";
        // The set compares the raw bytes, so one repeated GUID would leave fewer than 100 entries.
        seen.insert(std::string(reinterpret_cast<const char*>(&guid), sizeof guid));
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(Platform, GuidFailureSeamFailsExactlyTheAskedCalls) {
    Guid guid;
    setTestGuidFailures(2);
    EXPECT_FALSE(newGuid(guid));
    EXPECT_FALSE(newGuid(guid));
    EXPECT_TRUE(newGuid(guid));
}

TEST(Platform, IdsAreTheSystemsAndProcessIsNotExiting) {
    EXPECT_GT(processId(), 0);
    EXPECT_GT(threadId(), 0u);
    EXPECT_FALSE(processIsExiting());
}

}  // namespace
}  // namespace kiv::platform
