// Several callers at once while deliveries run, as the product calls the
// service from its workers: nothing is lost and every completion fires once.
// Under ThreadSanitizer this is also the stand-in's race check.
#include <atomic>
#include <thread>
#include <vector>

#include "standin_fixture.h"

namespace standin_test {
namespace {

using ConcurrencyTest = StandinTest;

std::atomic<int> received{0};

void SIGNAL_CALL countReceived(const char*) {
    ++received;
}

void SIGNAL_CALL countCompletion(int, const char*, const char*, void* counter) {
    ++*static_cast<std::atomic<int>*>(counter);
}

TEST_F(ConcurrencyTest, ConcurrentCallersLoseNoCallCompletionOrDelivery) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    received = 0;
    std::atomic<int> completions{0};
    std::atomic<int> failedQueries{0};
    standin_addHistory("{\"seq\":1}", 1);
    Signal_SetReceiveSignalCallback(countReceived);

    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t) {
        callers.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                Signal_SendCustomSignal("{}", "", countCompletion, &completions, 0);
                Signal_SetReceiveSignalCallback(countReceived);
                standin_deliverSignal("{}");
                if (!queryMid(1, 500, 256).answered) {
                    ++failedQueries;
                }
                standin_callText(standin_callCount() - 1, nullptr, 0);
            }
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    ASSERT_TRUE(standin_waitIdle(kDeadlineMs));
    EXPECT_EQ(completions, kThreads * kRounds);
    EXPECT_EQ(received, kThreads * kRounds);
    EXPECT_EQ(failedQueries, 0);
    EXPECT_EQ(standin_callCount(), 1 + kThreads * kRounds * 3);
}

}  // namespace
}  // namespace standin_test
