#include "outbound/receipt_msg_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core_fixture.h"
#include "outbound/stop_wait.h"

namespace kiv {
namespace {

class ReceiptWorkers : public kivtest::CoreFixture {};

TEST_F(ReceiptWorkers, DestructionEndsBothWorkersAndLogsOnce) {
    auto receipts = std::make_unique<ReceiptMsgManager>();
    receipts.reset();  // joins both workers; a worker that never ends hangs the test
    EXPECT_EQ(host.logMessages(), std::vector<std::string>{"~ReceiptMsgManager()"});
}

TEST(StopWait, TimesOutWhileRunningAndStopsForGood) {
    StopWait wait;
    EXPECT_TRUE(wait.wait(1));
    wait.stop();
    EXPECT_FALSE(wait.wait(60000));  // returns at once once stopped
}

TEST(StopWait, StopWakesAWaiter) {
    StopWait wait;
    bool result = true;
    std::thread waiter([&] { result = wait.wait(600000); });
    wait.stop();
    waiter.join();
    EXPECT_FALSE(result);
}

}  // namespace
}  // namespace kiv
