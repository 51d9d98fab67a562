// Fixture of the tests that link the static core: the recording host is
// registered directly and the stand-in service starts from scratch.
#ifndef KIV_TESTS_CORE_FIXTURE_H
#define KIV_TESTS_CORE_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_callbacks.h"
#include "recording_host.h"
#include "standin_calls.h"
#include "standin_control.h"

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

    RecordingHost& host = RecordingHost::instance();
};

}  // namespace kivtest

#endif
