#include "ordering/ordering_state.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>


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
    for (const auto& entry : state.recvKeyMap.contents()) kept.push_back(entry.first);
    EXPECT_EQ(kept, (std::vector<std::string>{"a_2", "a_3"}));
    EXPECT_EQ(state.indexedKeys(), 2u);
    state.expireKeys(200000, 30000);
    EXPECT_TRUE(state.recvKeyMap.empty());
    EXPECT_EQ(state.indexedKeys(), 0u);
    state.rememberKey("a_1", 200000);
    EXPECT_EQ(state.recvKeyMap.at("a_1"), 200000) << "an expired key can be entered again";
}

// A clock that mostly runs forward, sometimes stands, and now and then is
// set back or forward by up to a minute, with the keys now and then delayed
// as after an outage; after every expiry the window holds exactly what a
// plain scan of every remembered key keeps. The window's slot table grows
// and shrinks as the clock jumps; the cases add keys too long to sit inline
// and an entry numbering that wraps within the run.
TEST(DuplicateWindow, ExpiryMatchesAScanWhileTheClockJumpsAndKeysAreDelayed) {
    const struct {
        const char* name;
        std::string prefix;
        uint32_t firstNumber;
    } cases[] = {
        {"short keys", "k_", 0},
        {"keys longer than a string holds inline", std::string(24, 'u') + "_", 0},
        {"numbering that wraps", "k_", KeyWindow::kNumbering - 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeyWindow window(SIZE_MAX, c.firstNumber);
        std::map<std::string, int64_t> model;
        std::mt19937 random(11);
        int64_t now = 100000;
        for (int step = 0; step < 20000; ++step) {
            const uint32_t draw = random() % 100;
            if (draw < 2) {
                now += static_cast<int64_t>(random() % 120000) - 60000;
            } else if (draw < 3) {
                const int64_t delay = random() % 60000;
                window.delay(delay);
                for (auto& entry : model) entry.second += delay;
            } else if (draw < 60) {
                now += random() % 50;
            }
            const std::string key = c.prefix + std::to_string(random() % 5000);
            EXPECT_EQ(window.enter(key, now), model.emplace(key, now).second) << "step " << step;
            if (step % 7 == 0) {
                window.expire(now, 30000);
                for (auto it = model.begin(); it != model.end();)
                    it = now - it->second > 30000 ? model.erase(it) : std::next(it);
                ASSERT_EQ(window.size(), model.size()) << "step " << step;
                // The whole contents now and then: under a sanitizer the copy
                // and the lookups cost more than the rest of the step.
                if (step % 343 == 0) {
                    ASSERT_EQ(window.contents(), model) << "step " << step;
                    ASSERT_EQ(window.indexedKeys(), model.size());
                    for (const auto& entry : model) ASSERT_EQ(window.at(entry.first), entry.second);
                }
            }
        }
        window.clear();
        EXPECT_EQ(window.count(c.prefix + "1"), 0u);
        EXPECT_EQ(window.bytes(), 0u);
    }
}

}  // namespace
}  // namespace kiv
