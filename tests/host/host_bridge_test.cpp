// Events and log lines as the host receives them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/kiv_log.h"
#include "host/host_callbacks.h"
#include "platform/platform.h"
#include "recording_host.h"
#include "returns_within.h"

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

// Waits, up to bound, until condition holds; its last value. For host
// functions, which must not wait for ever on a registration that hangs.
bool waitInsideTheCall(const std::function<bool()>& condition,
                       std::chrono::milliseconds bound = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition() && std::chrono::steady_clock::now() < deadline) platform::sleepMs(1);
    return condition();
}

// A host function that stays in the call until the registration of null
// for both has returned, or a second has passed: with the registration
// waiting for calls in flight, it always leaves by the bound.
std::atomic<bool> inSlowCall{false};
std::atomic<bool> nullRegistered{false};
std::atomic<bool> registeredDuringCall{false};
void KIV_CALL slowNotify(const char*, const char*, int, int) {
    inSlowCall = true;
    registeredDuringCall =
        waitInsideTheCall([] { return nullRegistered.load(); }, std::chrono::seconds(1));
}

TEST_F(HostBridge, RegisteringNullForBothReturnsOnlyAfterTheCallsInFlightEnded) {
    HostCallbacks::instance().registerNotifyCallback(&slowNotify);
    std::thread raiser([] { raiseEvent("e", "{}"); });
    ASSERT_TRUE(host.waitFor([] { return inSlowCall.load(); }));
    HostCallbacks::instance().registerOutMethod(nullptr);
    HostCallbacks::instance().registerNotifyCallback(nullptr);
    nullRegistered = true;
    raiser.join();
    EXPECT_FALSE(registeredDuringCall.load());
}

// A host function that waits for the thread that registers, as a handler
// that posts to its UI thread synchronously does: a replacement made from
// that thread returns while the old function's call still runs, and every
// event raised after it reaches the new function.
std::atomic<int> oldFunctionCalls{0};
std::atomic<bool> replacementReturned{false};
std::atomic<bool> sawReplacementWhileWaiting{false};
void KIV_CALL waitsForTheRegisteringThread(const char*, const char*, int, int) {
    ++oldFunctionCalls;
    sawReplacementWhileWaiting = waitInsideTheCall([] { return replacementReturned.load(); });
}

TEST_F(HostBridge, AReplacementReturnsWhileTheOldFunctionWaitsForTheRegisteringThread) {
    HostCallbacks::instance().registerNotifyCallback(&waitsForTheRegisteringThread);
    std::thread serviceThread([] {
        raiseEvent("before", "");
        raiseEvent("after", "");
    });
    ASSERT_TRUE(host.waitFor([] { return oldFunctionCalls.load() == 1; }));
    HostCallbacks::instance().registerNotifyCallback(&RecordingHost::notify);
    replacementReturned = true;
    raiseEvent("after", "");
    serviceThread.join();
    EXPECT_TRUE(sawReplacementWhileWaiting.load());
    EXPECT_EQ(oldFunctionCalls.load(), 1);
    EXPECT_EQ(host.eventsNamed("after").size(), 2u);
    EXPECT_TRUE(host.eventsNamed("before").empty());
}

// Two host calls in flight on two threads that each register from inside
// the call, once with a replacement and once with null for both (the last
// step of an unload): neither waits for the other.
std::atomic<int> callsThatRegister{0};
void (*registrationInside)() = nullptr;
void KIV_CALL registersOnceBothAreInside(const char*, const char*, int, int) {
    ++callsThatRegister;
    waitInsideTheCall([] { return callsThatRegister.load() == 2; });
    registrationInside();
}

TEST_F(HostBridge, HostCallsOnTwoThreadsThatEachRegisterDoNotWaitForEachOther) {
    const struct {
        const char* name;
        void (*registration)();
    } cases[] = {
        {"a replacement",
         [] { HostCallbacks::instance().registerNotifyCallback(&RecordingHost::notify); }},
        {"null for both",
         [] {
             HostCallbacks::instance().registerOutMethod(nullptr);
             HostCallbacks::instance().registerNotifyCallback(nullptr);
         }},
    };
    for (const auto& registration : cases) {
        callsThatRegister = 0;
        registrationInside = registration.registration;
        HostCallbacks::instance().registerOutMethod(&RecordingHost::out);
        HostCallbacks::instance().registerNotifyCallback(&registersOnceBothAreInside);
        kivtest::expectReturnsWithin(std::chrono::seconds(10), registration.name, [] {
            std::thread first([] { raiseEvent("e", ""); });
            std::thread second([] { raiseEvent("e", ""); });
            first.join();
            second.join();
        });
        EXPECT_EQ(callsThatRegister.load(), 2) << registration.name;
    }
}

// More threads in host calls at once than the library runs of its own.
constexpr int kCallsAtOnce = 65;
std::atomic<int> callsInside{0};
std::atomic<int> mostCallsInside{0};
void KIV_CALL staysUntilAllAreInside(const char*, const char*, int, int) {
    const int inside = ++callsInside;
    int most = mostCallsInside.load();
    while (inside > most && !mostCallsInside.compare_exchange_weak(most, inside)) {
    }
    waitInsideTheCall([] { return mostCallsInside.load() == kCallsAtOnce; });
    --callsInside;
}

TEST_F(HostBridge, SixtyFiveHostCallsRunAtOnce) {
    HostCallbacks::instance().registerNotifyCallback(&staysUntilAllAreInside);
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallsAtOnce; ++i) callers.emplace_back([] { raiseEvent("e", ""); });
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(mostCallsInside.load(), kCallsAtOnce);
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
