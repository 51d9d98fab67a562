/*
 * Checks that the last signal time only ever rises: first from one thread, with texts whose "mb"
 * member is itself JSON text holding "t", then from four threads raising one shared ServerTime.
 */
#include "core/server_time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace kiv {
namespace {

TEST(UpdateLastSignalTime, RaisesOnlyFromTheTOfTheMbText) {
    // The number's value decides, not its spelling: 250.0 and 1.5e2 count as 250 and 150, while
    // 250.5, a quoted 250 and anything above INT64_MAX leave 100.
    const struct {
        std::string text;
        int64_t after;  // starting from 100
    } cases[] = {
        {R"({"mb":"{\"t\":250}"})", 250},
        {R"({"mb":"{\"t\":50}"})", 100},
        {R"({"mb":"{\"t\":250.0}"})", 250},
        {R"({"mb":"{\"t\":-5}"})", 100},
        {R"({"mb":"{\"t\":1.5e2}"})", 150},
        {R"({"mb":"{\"t\":250.5}"})", 100},
        {R"({"mb":"{\"t\":\"250\"}"})", 100},
        {R"({"mb":"{\"t\":9223372036854775807}"})", INT64_MAX},
        {R"({"mb":"{\"t\":18446744073709551615}"})", 100},
        {R"({"mb":{"t":250}})", 100},
        {R"({"mb":"{\"t\":250"})", 100},
        {R"({"mb":"[250]"})", 100},
        {R"({"mb":"250"})", 100},
        {R"({"t":250})", 100},
        {R"(["mb"])", 100},
        {"not json", 100},
        {"", 100},
    };
    for (const auto& c : cases) {
        ServerTime time;
        time.raise(100);
        // The return is 0 even for text that is not JSON, so only lastSignalTime() shows whether a
        // value was taken.
        EXPECT_EQ(time.updateLastSignalTime(c.text), 0);
        EXPECT_EQ(time.lastSignalTime(), c.after) << c.text;
    }
}

TEST(ServerTime, ConcurrentRaisesKeepTheLargest) {
    ServerTime time;
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&time, t] {
            // The writers' values interleave without repeats, and the 2^40 offset would expose a
            // cut to 32 bits.
            for (int64_t i = 0; i < 20000; ++i) time.raise(i * 4 + t + (int64_t{1} << 40));
        });
    }
    for (std::thread& writer : writers) writer.join();
    EXPECT_EQ(time.lastSignalTime(), 19999 * 4 + 3 + (int64_t{1} << 40));
}

}  // namespace
}  // namespace kiv
