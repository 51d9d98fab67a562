/*
 * Checks a cache that holds message copies by sender and number, and from which a caller takes the
 * smallest number within a range. The age tests move a frozen clock by hand and look at what
 * stays, what leaves and what remains charged in bytes. The range tests compare taken numbers
 * first with a fixed table and then with a plain search over random data. Both lean on the in-out
 * lower bound of takeOtherRoadMsg, which becomes the taken number on success.
 */
#include "ordering/other_road_cache.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kiv {
namespace {

// The key starts with "u_" whichever sender the copy is cached under, so it identifies the number
// alone; the tag tells two copies of one number apart.
SignalMsgPtr copyNumbered(int32_t seq, const std::string& tag = "") {
    SignalMsgPtr msg(new SignalMsg());
    msg->signalKey = "u_" + std::to_string(seq);
    msg->content = tag;
    return msg;
}

// A copy stays while it may still fill a gap: up to its age limit, however
// many its sender sent meanwhile; the first copy of a number is kept.
class CopyAge : public ::testing::Test {
protected:
    // Ages are compared to the millisecond, so time may move only through advance().
    void SetUp() override { platform::setTestClockFrozen(true); }
    void TearDown() override {
        platform::setTestClockFrozen(false);
        // The clock settings outlive the fixture object, so an offset left here would carry over
        // into the next test.
        platform::setTestClockOffsetMs(0);
    }
    // Steps add up: kMaxCopyAgeMs - 1 followed by 1 lands exactly on the limit.
    void advance(int64_t ms) { platform::setTestClockOffsetMs(platform::testClockOffsetMs() + ms); }
};

TEST_F(CopyAge, ACopyOlderThanItsAgeGoesAndAYoungerOneStays) {
    OtherRoadCache state;
    for (int32_t seq = 1; seq <= 50; ++seq) state.cacheOtherRoadMsg("u", seq, copyNumbered(seq));
    state.cacheOtherRoadMsg("u", 5, copyNumbered(5, "second"));
    EXPECT_EQ(state.contentsOf("u").size(), 50u);
    EXPECT_EQ(state.contentsOf("u").at(5), "");
    advance(OtherRoadCache::kMaxCopyAgeMs - 1);
    state.cacheOtherRoadMsg("u", 60, copyNumbered(60));
    EXPECT_EQ(state.contentsOf("u").size(), 51u) << "younger than the limit: all stay";
    int32_t from = 7;
    ASSERT_NE(state.takeOtherRoadMsg("u", from, 7), nullptr) << "an old copy still fills a gap";
    // Numbers 1 to 50 now reach the limit exactly, which already counts as too old, while 60 is 1
    // ms old.
    advance(1);
    state.cacheOtherRoadMsg("u", 61, copyNumbered(61));
    EXPECT_EQ(state.contentsOf("u"), (std::map<int32_t, std::string>{{60, ""}, {61, ""}}));
    EXPECT_EQ(state.evicted().lifetime().items, 0u) << "age is no budget eviction";
}

TEST_F(CopyAge, CopiesAreTakenInTheOrderTheyCameOnceOldEnough) {
    OtherRoadCache state;
    // Senders and numbers both run against arrival order here, so sorting by either would give u_3
    // before u_9.
    state.cacheOtherRoadMsg("b", 9, copyNumbered(9));
    state.cacheOtherRoadMsg("a", 3, copyNumbered(3));
    advance(500);
    state.cacheOtherRoadMsg("a", 1, copyNumbered(1));
    state.cacheOtherRoadMsg("b", 10, copyNumbered(10));
    state.forget("b", 10);  // handed on: nothing left to take of it
    const auto keysOf = [](const std::vector<SignalMsgPtr>& copies) {
        std::vector<std::string> keys;
        for (const SignalMsgPtr& copy : copies) keys.push_back(copy->signalKey);
        return keys;
    };
    const uint32_t now = platform::tickCountMs();
    EXPECT_EQ(keysOf(state.takeCachedBefore(now, 501)), std::vector<std::string>{});
    // The age bound is inclusive: copies aged exactly 500 ms go at 500 but not at 501. Taking
    // removes them, so the next call, with 0, finds only u_1.
    EXPECT_EQ(keysOf(state.takeCachedBefore(now, 500)), (std::vector<std::string>{"u_9", "u_3"}));
    EXPECT_EQ(keysOf(state.takeCachedBefore(now, 0)), std::vector<std::string>{"u_1"});
    // Both sender names are one byte long, hence the 1 in each of the two entries.
    EXPECT_EQ(state.bytes(), 2 * (1 + budget::kSenderEntryOverheadBytes))
        << "only the senders' entries stay charged";
}

TEST(OtherRoadCache, TakesTheSmallestCachedNumberInRange) {
    // The ranges include 13..12, which is empty because its start lies past its end, and ones
    // touching the int32_t limits, where stepping past the upper end or computing the width in 32
    // bits would overflow.
    const struct {
        std::vector<int32_t> cached;
        int32_t from;
        int32_t to;
        // Zero can mean none because no case expects number 0 to be taken; the last one caches it
        // but expects INT32_MIN.
        int32_t taken;  // 0: none
    } cases[] = {{{11, 12}, 10, 12, 11}, {{5, 45}, 10, 50, 45}, {{11, 12}, 13, 12, 0},
                 {{5}, 10, 50, 0},       {{12}, 12, 12, 12},    {{60}, 10, 50, 0},
                 {{INT32_MAX}, INT32_MAX - 1, INT32_MAX, INT32_MAX},
                 {{INT32_MIN, 0}, INT32_MIN, INT32_MAX, INT32_MIN}};
    for (const auto& c : cases) {
        OtherRoadCache state;
        for (int32_t seq : c.cached) state.cacheOtherRoadMsg("u", seq, copyNumbered(seq));
        int32_t from = c.from;
        const SignalMsgPtr taken = state.takeOtherRoadMsg("u", from, c.to);
        if (c.taken == 0) {
            EXPECT_EQ(taken, nullptr);
            EXPECT_EQ(from, c.from) << "from stays when nothing is taken";
        } else {
            ASSERT_NE(taken, nullptr) << c.from << ".." << c.to;
            EXPECT_EQ(from, c.taken);
            EXPECT_EQ(taken->signalKey, "u_" + std::to_string(c.taken));
            EXPECT_EQ(state.contentsOf("u").count(c.taken), 0u);
        }
    }
    OtherRoadCache empty;
    int32_t from = 1;
    EXPECT_EQ(empty.takeOtherRoadMsg("nobody", from, 5), nullptr);
}

TEST(OtherRoadCache, NarrowAndWideRangesAgreeWithASearchOfEveryNumber) {
    // The fixed seed makes a failing round repeat on the next run.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        OtherRoadCache state;
        std::vector<int32_t> cached;
        for (int i = 0; i < 10; ++i) {
            const int32_t seq = static_cast<int32_t>(random() % 100);
            cached.push_back(seq);
            state.cacheOtherRoadMsg("u", seq, copyNumbered(seq));
        }
        const int32_t from = static_cast<int32_t>(random() % 100);
        // The end lies between from - 5 and from + 54, so some ranges are empty and others span
        // more than the ten cached numbers.
        const int32_t to = from + static_cast<int32_t>(random() % 60) - 5;
        // Cached numbers are 0 to 99, which leaves -1 free to mean none.
        int32_t expected = -1;
        for (int32_t seq : cached)
            if (seq >= from && seq <= to && (expected < 0 || seq < expected)) expected = seq;
        int32_t taken = from;
        const SignalMsgPtr msg = state.takeOtherRoadMsg("u", taken, to);
        EXPECT_EQ(msg != nullptr ? taken : -1, expected) << from << ".." << to;
    }
}

}  // namespace
}  // namespace kiv
