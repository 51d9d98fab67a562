// Events and log lines as the host receives them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/host_callbacks.h"
#include "host/kiv_log.h"
#include "platform/platform.h"
#include "recording_host.h"

namespace kiv {
namespace {

using kivtest::RecordingHost;

class HostBridge : public ::testing::Test {
protected:
    void SetUp() override {
        HostCallbacks::instance().notifyCallback.store(&RecordingHost::notify);
        HostCallbacks::instance().outMethod.store(&RecordingHost::out);
    }
    void TearDown() override {
        HostCallbacks::instance().notifyCallback.store(nullptr);
        HostCallbacks::instance().outMethod.store(nullptr);
        RecordingHost::instance().clear();
    }
    RecordingHost& host = RecordingHost::instance();
};

TEST_F(HostBridge, LogLineHasTheFixedPrefixAndTravelsWithItsLevel) {
    KIV_LOG(kLogError, "count=" << -3 << " size=" << 7u);
    const std::vector<kivtest::HostLogLine> lines = host.logs();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 1);
    EXPECT_EQ(lines[0].text, "[SIGNAL][Pd" + std::to_string(platform::processId()) + "][Td" +
                                 std::to_string(platform::threadId()) + "]count=-3 size=7");
    const kivtest::HostOutCall call = host.outCalls().at(0);
    EXPECT_EQ(call.method, "common_log");
    EXPECT_EQ(call.context, nullptr);
    EXPECT_EQ(call.zero, 0);
    EXPECT_EQ(call.one, 1);
}

TEST_F(HostBridge, ThreadIdIsPrintedUnsigned) {
    kivLog line(kLogInfo);
    line << 4000000000u;
    EXPECT_NE(line.text().find("]4000000000"), std::string::npos);
}

TEST_F(HostBridge, WithoutHostFunctionsEventsAndLinesAreDropped) {
    HostCallbacks::instance().notifyCallback.store(nullptr);
    HostCallbacks::instance().outMethod.store(nullptr);
    raiseEvent("signal_onMidOverCallback", "");
    KIV_LOG(kLogInfo, "lost");
    HostCallbacks::instance().outMethod.store(&RecordingHost::out);
    KIV_LOG(kLogInfo, "kept");
    EXPECT_TRUE(host.events().empty());
    EXPECT_EQ(host.logMessages(), std::vector<std::string>{"kept"});
}

TEST_F(HostBridge, EventCarriesNameEmptyPayloadAndTwoZeros) {
    raiseEvent("signal_onSignalForceOffline", "");
    const kivtest::HostEvent event = host.events().at(0);
    EXPECT_EQ(event.name, "signal_onSignalForceOffline");
    EXPECT_EQ(event.payload, "");
    EXPECT_FALSE(event.payloadWasNull);
    EXPECT_EQ(event.zero1, 0);
    EXPECT_EQ(event.zero2, 0);
}

std::atomic<int> firstCalls{0};
std::atomic<int> secondCalls{0};
void KIV_CALL countFirst(const char*, const char*, int, int) { ++firstCalls; }
void KIV_CALL countSecond(const char*, const char*, int, int) { ++secondCalls; }

TEST_F(HostBridge, ReplacingTheCallbackWhileEventsFlowDeliversEachEventOnce) {
    HostCallbacks::instance().notifyCallback.store(&countFirst);
    constexpr int kPerThread = 2000;
    std::vector<std::thread> raisers;
    for (int t = 0; t < 4; ++t) {
        raisers.emplace_back([] {
            for (int i = 0; i < kPerThread; ++i) raiseEvent("e", "{}");
        });
    }
    for (int i = 0; i < 200; ++i) {
        HostCallbacks::instance().notifyCallback.store(i % 2 == 0 ? &countSecond : &countFirst);
    }
    for (std::thread& raiser : raisers) raiser.join();
    EXPECT_EQ(firstCalls.load() + secondCalls.load(), 4 * kPerThread);
}

// A host function that stays in the call until the registration of null
// has returned, or a second has passed: with the registration waiting for
// calls in flight, it always leaves by the second.
std::atomic<bool> inSlowCall{false};
std::atomic<bool> nullRegistered{false};
std::atomic<bool> registeredDuringCall{false};
void KIV_CALL slowNotify(const char*, const char*, int, int) {
    inSlowCall = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!nullRegistered.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    registeredDuringCall = nullRegistered.load();
}

TEST_F(HostBridge, RegisteringNullReturnsOnlyAfterTheCallsInFlightEnded) {
    HostCallbacks::instance().registerNotifyCallback(&slowNotify);
    std::thread raiser([] { raiseEvent("e", "{}"); });
    ASSERT_TRUE(host.waitFor([] { return inSlowCall.load(); }));
    HostCallbacks::instance().registerNotifyCallback(nullptr);
    nullRegistered = true;
    raiser.join();
    EXPECT_FALSE(registeredDuringCall.load());
}

void KIV_CALL unregisterFromInside(const char* method, intptr_t value, const void* value2,
                                   int zero, void* context, int one) {
    RecordingHost::out(method, value, value2, zero, context, one);
    HostCallbacks::instance().registerOutMethod(nullptr);
}

TEST_F(HostBridge, AHostFunctionCanUnregisterFromInsideItsOwnCall) {
    HostCallbacks::instance().registerOutMethod(&unregisterFromInside);
    KIV_LOG(kLogInfo, "first");
    KIV_LOG(kLogInfo, "second");
    EXPECT_EQ(host.logMessages(), std::vector<std::string>{"first"});
}

}  // namespace
}  // namespace kiv
