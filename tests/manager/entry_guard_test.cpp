// Every entry that the service or one of the library's threads runs catches
// what a step of it throws: one level-1 line, the work in hand dropped, and
// the entry handles the next piece of work as usual.
#include "base/entry_guard.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core_fixture.h"
#include "inbound/notification_relay.h"
#include "manager/room_entry.h"
#include "manager/signal_manager.h"
#include "platform/platform.h"
#include "signal_texts.h"

namespace kiv {
namespace {

using kivtest::standinCallsOf;

struct GuardCase {
    const char* label;
    FaultStep step;
    const char* entry;  // as the log line names it
    // Gives the entry one piece of work; n counts the calls from 1.
    std::function<void(SignalManager&, int n)> feed;
    // True once the second piece of work was handled as usual.
    std::function<bool(SignalManager&, kivtest::RecordingHost&)> handled;
};

void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.label; }

class EntryGuard : public kivtest::CoreFixture, public ::testing::WithParamInterface<GuardCase> {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        manager.config.useReceipt = true;
        manager.startWork(false);
        // The dispatch worker's start-up fetch hands on a midOver record; a
        // fault armed before that record went would hit it instead of the
        // case's own work.
        ASSERT_TRUE(host.waitForEvent("signal_onMidOverCallback"));
    }
    void TearDown() override {
        manager.stop();
        platform::setTestClockOffsetMs(0);
        CoreFixture::TearDown();
    }

    int errorLines() {
        int count = 0;
        for (const kivtest::HostLogLine& line : host.logs()) count += line.level == 1 ? 1 : 0;
        return count;
    }

    SignalManager& manager = SignalManager::instance();
};

TEST_P(EntryGuard, LogsDropsAndGoesOn) {
    const GuardCase& c = GetParam();
    const std::string dropped = std::string(c.entry) + " dropped its work: std::bad_alloc";
    setTestFault(c.step);
    c.feed(manager, 1);
    ASSERT_TRUE(host.waitForLog(dropped));
    c.feed(manager, 2);
    EXPECT_TRUE(host.waitFor([&] { return c.handled(manager, host); }));
    EXPECT_EQ(errorLines(), 1);
}

size_t eventCount(kivtest::RecordingHost& host, const char* name) {
    return host.eventsNamed(name).size();
}

// The host got exactly one custom signal: the second one fed.
bool onlySecondSignalDelivered(SignalManager&, kivtest::RecordingHost& host) {
    const auto events = host.eventsNamed("signal_onReceiveSignalCallback");
    return events.size() == 1 && events[0].payload == kivtest::receivedSignal("A", 2);
}

void advanceClock(int64_t ms) {
    platform::setTestClockOffsetMs(platform::testClockOffsetMs() + ms);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, EntryGuard,
    ::testing::Values(
        GuardCase{"ReceiveRoutine", FaultStep::serviceSignal, "onReceiveSignal",
                  [](SignalManager&, int n) {
                      onServiceSignal(kivtest::receivedSignal("A", n).c_str());
                  },
                  onlySecondSignalDelivered},
        GuardCase{"Notification", FaultStep::notification, "onLiveNumNotify",
                  [](SignalManager&, int n) { onLiveNumNotify(n); },
                  [](SignalManager&, kivtest::RecordingHost& host) {
                      const auto events = host.eventsNamed("onlineNumNotifyCallBack");
                      return events.size() == 1 && events[0].payload == R"({"number":2})";
                  }},
        GuardCase{"Completion", FaultStep::completion, "onCustomSignalSent",
                  [](SignalManager& m, int) {
                      m.sender.sendCustomMsg("{}", "[]", "signal_msgtype_inner", "m", false, 0);
                  },
                  [](SignalManager& m, kivtest::RecordingHost& host) {
                      return eventCount(host, "signal_msgtype_inner") == 1 &&
                             m.sender.outstandingSends() == 0;
                  }},
        GuardCase{"DispatchWorker", FaultStep::dispatchRecord, "dispatch worker",
                  [](SignalManager& m, int n) {
                      m.intake.recvSignalRoadMsg(kivtest::receivedSignal("A", n).c_str());
                  },
                  onlySecondSignalDelivered},
        GuardCase{"OrderingWorker", FaultStep::orderingRecord, "ordering worker",
                  [](SignalManager& m, int n) {
                      m.intake.recvSignalRoadMsg(kivtest::receivedSignal("A", n).c_str());
                  },
                  onlySecondSignalDelivered},
        // The first tracked signal is dropped at its first check, the
        // second is resent.
        GuardCase{"ResendWorker", FaultStep::resendRecord, "resend worker",
                  [](SignalManager& m, int) {
                      m.sender.sendCustomMsg(R"({"receiverUserIds":["u2"]})", "[{}]", "", "m",
                                             true, 0);
                      advanceClock(2000);
                  },
                  [](SignalManager& m, kivtest::RecordingHost&) {
                      return standinCallsOf("Signal_SendCustomSignal").size() == 3 &&
                             m.receiptManager.pendingCount() == 1;
                  }},
        GuardCase{"PurgeWorker", FaultStep::purgePass, "purge worker",
                  [](SignalManager& m, int n) {
                      m.receiptManager.isReceiptRepeated("r" + std::to_string(n));
                      advanceClock(ReceiptMsgManager::kReceivedReceiptLifeMs + 1);
                  },
                  [](SignalManager& m, kivtest::RecordingHost&) {
                      return m.receiptManager.receivedCount() == 0;
                  }}),
    [](const ::testing::TestParamInfo<GuardCase>& info) { return info.param.label; });

}  // namespace
}  // namespace kiv
