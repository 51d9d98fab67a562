// The two intakes: keys, defaults and what is kept, for inputs of any shape.
#include "ordering/road_intake.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/json_codec.h"
#include "core/memory_budget.h"
#include "core/recv_queue.h"
#include "ordering/ordering_state.h"
#include "signal_texts.h"

namespace kiv {
namespace {

// The helpers share recv, and serviceKey() empties it before returning, which is what lets
// otherKey() expect a size of zero.
class Intake : public ::testing::Test {
protected:
    // The key that the service road gives the text once the ordering
    // worker keys it ("-" when none).
    std::string serviceKey(const std::string& text) {
        intake.recvSignalRoadMsg(text.c_str());
        SignalMsgQueue queued = recv.takeAll();
        EXPECT_EQ(queued.size(), 1u) << "every service-road text is queued";
        // EXPECT_EQ does not stop the helper, so this return keeps queued[0] from being read out
        // of range; "?" matches no expected key.
        if (queued.empty()) return "?";
        EXPECT_EQ(queued[0]->msgType, "custom");
        EXPECT_EQ(queued[0]->content, text);
        // The intake leaves the key to be worked out later: the flag marks a record as still
        // unkeyed, and keyFromContent() clears it even when the text yields no key.
        EXPECT_TRUE(queued[0]->keyFromContent);
        keyFromContent(*queued[0], reader);
        EXPECT_FALSE(queued[0]->keyFromContent);
        EXPECT_EQ(queued[0]->parsed != nullptr, !queued[0]->signalKey.empty())
            << "a keyed record carries its parsed signal";
        return queued[0]->signalKey.empty() ? "-" : queued[0]->signalKey;
    }

    // The key under which the other road cached the text ("-" when dropped).
    std::string otherKey(const std::string& text) {
        // A new state for each call keeps copies cached by earlier texts from being found instead
        // of this one.
        OrderingState fresh;
        RoadIntake other(recv, fresh);
        other.recvOtherRoadMsg(text.c_str());
        EXPECT_EQ(recv.size(), 0u) << "the other road never queues";
        // The intake may have filled in a default sender, so the name cannot be assumed and the
        // listed senders are searched.
        for (const std::string& sender : fresh.otherRoadCache.senders()) {
            // The whole int32_t range is needed because a signal may carry a negative number, such
            // as -3.
            int32_t from = INT32_MIN;
            const SignalMsgPtr cached = fresh.otherRoadCache.takeOtherRoadMsg(sender, from, INT32_MAX);
            if (!cached) continue;
            EXPECT_EQ(cached->content, text);
            return cached->signalKey;
        }
        return "-";
    }

    RecvQueue recv;
    OrderingState ordering;
    // Built from references to recv and ordering, so it has to be declared after both.
    RoadIntake intake{recv, ordering};
    JsonReader reader;
};

TEST_F(Intake, EachRoadKeysTheSignalWithItsOwnDefaults) {
    // A missing or non-string suId becomes an empty sender on the service road and "unknown" on
    // the other. A seq that is no whole int32_t number becomes 0: 4294967297 is 2^32 + 1, and
    // cutting it to 32 bits would wrongly give 1, while 7.0 still counts as 7. Valid JSON that is
    // not an object gets both defaults; text that does not parse gets no key, yet the service road
    // still queues it.
    const struct {
        std::string text;
        const char* serviceKey;
        const char* otherKey;
    } cases[] = {
        {R"({"suId":"u1","seq":7,"t":1})", "u1_7", "u1_7"},
        {R"({"seq":7})", "_7", "unknown_7"},
        {R"({"suId":"u1"})", "u1_0", "u1_0"},
        {R"({"suId":"u1","seq":"7"})", "u1_0", "u1_0"},
        {R"({"suId":"u1","seq":2.5})", "u1_0", "u1_0"},
        {R"({"suId":"u1","seq":4294967297})", "u1_0", "u1_0"},
        {R"({"suId":"u1","seq":-3})", "u1_-3", "u1_-3"},
        {R"({"suId":"u1","seq":7.0})", "u1_7", "u1_7"},
        {R"({"suId":5,"seq":7})", "_7", "unknown_7"},
        {R"({"suId":null,"seq":null})", "_0", "unknown_0"},
        {R"({"suId":"a_b","seq":5})", "a_b_5", "a_b_5"},
        {"[1,2]", "_0", "unknown_0"},
        {"42", "_0", "unknown_0"},
        {"\"text\"", "_0", "unknown_0"},
        {"null", "_0", "unknown_0"},
        {"not json", "-", "-"},
        {"", "-", "-"},
        {std::string(5000, '['), "-", "-"},
        {kivtest::paddedSignal("u1", 1, budget::kMaxSignalTextBytes), "u1_1", "u1_1"},
    };
    for (const auto& c : cases) {
        // Some texts run to thousands of characters, so failure messages show only the start.
        const std::string shown = c.text.substr(0, 40);
        EXPECT_EQ(serviceKey(c.text), c.serviceKey) << shown;
        EXPECT_EQ(otherKey(c.text), c.otherKey) << shown;
    }
}

TEST_F(Intake, ServiceRoadKeepsArrivalOrder) {
    // The order 3, 1, 2 is neither rising nor falling, so sorting in either direction would show.
    for (int seq : {3, 1, 2})
        intake.recvSignalRoadMsg((R"({"suId":"u","seq":)" + std::to_string(seq) + "}").c_str());
    SignalMsgQueue queued = recv.takeAll();
    ASSERT_EQ(queued.size(), 3u);
    // Queued records have no key yet, so it is derived here before the order is compared.
    for (SignalMsgPtr& record : queued) keyFromContent(*record, reader);
    EXPECT_EQ(queued[0]->signalKey, "u_3");
    EXPECT_EQ(queued[1]->signalKey, "u_1");
    EXPECT_EQ(queued[2]->signalKey, "u_2");
}

TEST_F(Intake, OtherRoadCachesEveryNumberOfASender) {
    for (int seq = 1; seq <= 100; ++seq)
        intake.recvOtherRoadMsg((R"({"suId":"u","seq":)" + std::to_string(seq) + "}").c_str());
    const auto cached = ordering.otherRoadCache.contentsOf("u");
    EXPECT_EQ(cached.size(), 100u) << "a burst loses none of its copies";
    // The smallest number was also the first to arrive, so it would be missing if later copies
    // pushed out old ones.
    EXPECT_EQ(cached.begin()->first, 1);
}

TEST_F(Intake, BothRoadsTakeSignalsFromSeveralThreadsWhileAReaderDrains) {
    constexpr int kWriters = 4;
    constexpr int kPerWriter = 500;
    std::atomic<int> writersDone{0};
    // Both counters are plain integers: only the reader thread changes them, and the test reads
    // them after joining it.
    size_t drained = 0;
    size_t taken = 0;
    std::thread reader([&] {
        // Drains both stores until the writers are done and nothing is left.
        while (true) {
            // Read before draining, not after. A writer counts itself done after its last message,
            // so once all eight are counted, the pass that follows sees everything; checking
            // afterwards could miss messages added between the drain and the check.
            const bool finished = writersDone.load() == kWriters * 2;
            drained += recv.takeAll().size();
            for (int w = 0; w < kWriters; ++w) {
                int32_t from = 0;
                while (ordering.otherRoadCache.takeOtherRoadMsg("o" + std::to_string(w), from, kPerWriter)) {
                    ++taken;
                    // A successful take has moved from up to the taken number, so the search is
                    // set back to start below 1 again.
                    from = 0;
                }
            }
            if (finished) return;
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        // The loop variable w is copied because it changes while the threads run; what is captured
        // by reference outlives them, as they are joined before the test ends.
        writers.emplace_back([&, w] {
            for (int i = 1; i <= kPerWriter; ++i) {
                const std::string text =
                    R"({"suId":"s)" + std::to_string(w) + R"(","seq":)" + std::to_string(i) + "}";
                intake.recvSignalRoadMsg(text.c_str());
            }
            ++writersDone;
        });
        writers.emplace_back([&, w] {
            for (int i = 1; i <= kPerWriter; ++i) {
                // The "o" prefix matches the senders the reader asks for, while service-road texts
                // use "s", so a signal on the wrong road would upset the totals.
                const std::string text =
                    R"({"suId":"o)" + std::to_string(w) + R"(","seq":)" + std::to_string(i) + "}";
                intake.recvOtherRoadMsg(text.c_str());
            }
            ++writersDone;
        });
    }
    for (std::thread& writer : writers) writer.join();
    reader.join();
    // Four writers with 500 messages each give 2000 per road, so a lost or doubled message changes
    // the sum.
    EXPECT_EQ(drained, size_t{kWriters * kPerWriter});
    // The cache keeps every copy (well within its age and budget): the
    // reader took each one, once.
    EXPECT_EQ(taken, size_t{kWriters * kPerWriter});
}

}  // namespace
}  // namespace kiv
