// Fixture of the tests that link the static core: the recording host is
// registered directly and the stand-in service starts from scratch.
#ifndef KIV_TESTS_CORE_FIXTURE_H
#define KIV_TESTS_CORE_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_callbacks.h"
#include "manager/signal_manager.h"
#include "recording_host.h"
#include "standin/standin_control.h"
#include "standin_calls.h"

namespace kivtest {

class CoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        standin_reset();
        host.clear();
        kiv::HostCallbacks::instance().notifyCallback.store(&RecordingHost::notify);
        kiv::HostCallbacks::instance().outMethod.store(&RecordingHost::out);
    }

    void TearDown() override {
        EXPECT_TRUE(standin_waitIdle(10000));
        kiv::HostCallbacks::instance().notifyCallback.store(nullptr);
        kiv::HostCallbacks::instance().outMethod.store(nullptr);
    }

    // The envelopes handed to the out method as "av_sendcustomMsg".
    std::vector<std::string> otherRoadTexts() {
        std::vector<std::string> texts;
        for (const HostOutCall& call : host.outCalls()) {
            if (call.method == "av_sendcustomMsg") texts.push_back(call.text);
        }
        return texts;
    }

    // Waits until the dispatch worker has handled every record queued so
    // far. An empty queue is not enough: the worker may still hold the last
    // record it took. The queue is first in, first out with one worker, so a
    // record of no known type queued behind the others is logged only after
    // they reached the host.
    bool dispatchDrained(kiv::SignalManager& manager) {
        const std::string marker = "drained-" + std::to_string(++drainMarkers);
        kiv::SignalMsgPtr record(new kiv::SignalMsg());
        record->msgType = marker;
        manager.dispatch.append(std::move(record));
        return host.waitForLog("dealCustomMsg:msgtype is not find,type=" + marker);
    }

    RecordingHost& host = RecordingHost::instance();

private:
    int drainMarkers = 0;  // test thread only
};

}  // namespace kivtest

#endif
