#include "ordering/ordering_state.h"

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
    OrderingState state;
    for (int32_t seq = 1; seq <= 31; ++seq) state.cacheOtherRoadMsg("u", seq, copyNumbered(seq));
    state.cacheOtherRoadMsg("u", 5, copyNumbered(5, "second"));
    const auto& cached = state.otherRoadCache.at("u");
    ASSERT_EQ(cached.size(), 30u);
    EXPECT_EQ(cached.begin()->first, 2);
    EXPECT_EQ(cached.rbegin()->first, 31);
    EXPECT_EQ(cached.at(5)->content, "");
    state.cacheOtherRoadMsg("u", 1, copyNumbered(1));  // lower than all: evicted at once
    EXPECT_EQ(cached.begin()->first, 2);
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
        OrderingState state;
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
            EXPECT_EQ(state.otherRoadCache.at("u").count(c.taken), 0u);
        }
    }
    OrderingState empty;
    int32_t from = 1;
    EXPECT_EQ(empty.takeOtherRoadMsg("nobody", from, 5), nullptr);
}

TEST(OtherRoadCache, NarrowAndWideRangesAgreeWithASearchOfEveryNumber) {
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        OrderingState state;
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

namespace kiv {
namespace {

TEST(DuplicateWindow, ExpiresExactlyTheKeysOlderThanTheWindow) {
    OrderingState state;
    const struct {
        const char* key;
        int64_t time;
    } entered[] = {{"a_1", 1000}, {"a_2", 5000}, {"b_1", 1000}, {"a_3", 90000}, {"c_9", 4999}};
    for (const auto& e : entered) state.rememberKey(e.key, e.time);
    state.rememberKey("a_1", 70000);  // already known: keeps its first time
    // Now 35000 with a 30000 window: 1000 and 4999 go, 5000 stays (exactly 30000
    // old), and 90000 (after now, as after the clock was set back) stays.
    state.expireKeys(35000, 30000);
    std::vector<std::string> kept;
    for (const auto& entry : state.recvKeyMap) kept.push_back(entry.first);
    EXPECT_EQ(kept, (std::vector<std::string>{"a_2", "a_3"}));
    EXPECT_EQ(state.indexedKeys(), 2u);
    state.expireKeys(200000, 30000);
    EXPECT_TRUE(state.recvKeyMap.empty());
    EXPECT_EQ(state.indexedKeys(), 0u);
    state.rememberKey("a_1", 200000);
    EXPECT_EQ(state.recvKeyMap.at("a_1"), 200000) << "an expired key can be entered again";
}

// A clock that mostly runs forward, sometimes stands, and now and then is
// set back or forward by up to a minute; after every expiry the window
// holds exactly what a plain scan of every remembered key keeps.
TEST(DuplicateWindow, ExpiryMatchesAScanWhileTheClockJumps) {
    OrderingState state;
    std::map<std::string, int64_t> model;
    std::mt19937 random(11);
    int64_t now = 100000;
    for (int step = 0; step < 20000; ++step) {
        const uint32_t draw = random() % 100;
        if (draw < 2) {
            now += static_cast<int64_t>(random() % 120000) - 60000;
        } else if (draw < 60) {
            now += random() % 50;
        }
        const std::string key = "k_" + std::to_string(random() % 5000);
        state.rememberKey(key, now);
        model.emplace(key, now);
        if (step % 7 == 0) {
            state.expireKeys(now, 30000);
            for (auto it = model.begin(); it != model.end();)
                it = now - it->second > 30000 ? model.erase(it) : std::next(it);
            ASSERT_EQ(state.recvKeyMap, model) << "step " << step;
            ASSERT_EQ(state.indexedKeys(), model.size());
        }
    }
}

}  // namespace
}  // namespace kiv
