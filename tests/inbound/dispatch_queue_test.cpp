#include "inbound/dispatch_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace kiv {
namespace {

using std::chrono::milliseconds;

SignalMsgPtr record() {
    SignalMsgPtr made(new SignalMsg());
    made->content = "{}";
    return made;
}

// The dispatch worker's wait on a thread of its own; one left waiting by a
// failed check is woken at the end.
class Waiter {
public:
    explicit Waiter(DispatchQueue& queue)
        : queue(queue), thread([this] {
              this->queue.waitForRecord();
              returned = true;
          }) {}
    ~Waiter() {
        if (!returned) queue.wake();
        thread.join();
    }

    bool returnsWithin(milliseconds deadline) const {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (!returned && std::chrono::steady_clock::now() < end) std::this_thread::yield();
        return returned.load();
    }

private:
    DispatchQueue& queue;
    std::atomic<bool> returned{false};
    std::thread thread;
};

TEST(DispatchQueueWait, FreshQueueReturnsOnceThenSleepsUntilWoken) {
    DispatchQueue queue;
    queue.waitForRecord();  // the first wait of a fresh queue
    Waiter waiter(queue);
    EXPECT_FALSE(waiter.returnsWithin(milliseconds(50))) << "nothing queued, no wake asked";
    queue.wake();
    EXPECT_TRUE(waiter.returnsWithin(milliseconds(5000)));
}

// Whether the record comes while the worker sleeps or before it looks,
// the wait ends, and taking empties the queue in order.
TEST(DispatchQueueWait, QueuedRecordsEndTheWait) {
    const std::function<void(DispatchQueue&)> appends[] = {
        [](DispatchQueue& queue) { queue.append(record()); },
        [](DispatchQueue& queue) {
            SignalMsgQueue records;
            records.push_back(record());
            records.push_back(record());
            queue.appendAll(records);
        },
    };
    for (const auto& append : appends) {
        DispatchQueue queue;
        queue.waitForRecord();
        {
            Waiter sleeping(queue);
            EXPECT_FALSE(sleeping.returnsWithin(milliseconds(20)));
            append(queue);
            EXPECT_TRUE(sleeping.returnsWithin(milliseconds(5000)));
        }
        {
            Waiter looking(queue);  // the record is still queued
            EXPECT_TRUE(looking.returnsWithin(milliseconds(5000)));
        }
        SignalMsgQueue taken;
        queue.takeAll(taken);
        EXPECT_FALSE(taken.empty());
        EXPECT_EQ(queue.size(), 0u);
    }
}

}  // namespace
}  // namespace kiv
