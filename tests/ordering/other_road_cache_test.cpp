#include "ordering/other_road_cache.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace kiv {
namespace {

SignalMsgPtr copyNumbered(int32_t seq, const std::string& tag = "") {
    SignalMsgPtr msg(new SignalMsg());
    msg->signalKey = "u_" + std::to_string(seq);
    msg->content = tag;
    return msg;
}

TEST(OtherRoadCache, KeepsTheThirtyHighestNumbersAndTheFirstCopyOfEach) {
    OtherRoadCache state;
    for (int32_t seq = 1; seq <= 31; ++seq) state.cacheOtherRoadMsg("u", seq, copyNumbered(seq));
    state.cacheOtherRoadMsg("u", 5, copyNumbered(5, "second"));
    const auto cached = state.contentsOf("u");
    ASSERT_EQ(cached.size(), 30u);
    EXPECT_EQ(cached.begin()->first, 2);
    EXPECT_EQ(cached.rbegin()->first, 31);
    EXPECT_EQ(cached.at(5), "");
    state.cacheOtherRoadMsg("u", 1, copyNumbered(1));  // lower than all: evicted at once
    EXPECT_EQ(state.contentsOf("u").begin()->first, 2);
}

TEST(OtherRoadCache, TakesTheSmallestCachedNumberInRange) {
    const struct {
        std::vector<int32_t> cached;
        int32_t from;
        int32_t to;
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
        const int32_t to = from + static_cast<int32_t>(random() % 60) - 5;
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
