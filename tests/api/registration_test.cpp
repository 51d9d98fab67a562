// Registering the host functions from inside host calls, as a host does it
// through the exports while the library's threads run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "library_fixture.h"
#include "returns_within.h"
#include "signal_texts.h"

namespace {

using kivtest::RecordingHost;

const kivhost::KivExports* exports = nullptr;
void (*registrationOnTheDispatchWorker)() = nullptr;
std::atomic<bool> dispatchHandlerIn{false};
std::atomic<bool> forceOfflineHandlerIn{false};
std::atomic<bool> exitReturned{false};

// The handler of "signal_onSignalForceOffline" (a service thread) hands
// exitSignalRoom to a thread of the host's and waits for it, as a handler
// that posts to its UI thread synchronously does; the exit's stop joins the
// dispatch worker, whose handler of a received signal registers meanwhile.
void KIV_CALL exitsOnForceOffline(const char* name, const char* payload, int zero1, int zero2) {
    RecordingHost::notify(name, payload, zero1, zero2);
    const std::string event = name;
    if (event == "signal_onSignalForceOffline") {
        forceOfflineHandlerIn = true;
        std::thread hostThread([] { exports->exitSignalRoom(); });
        hostThread.join();
        exitReturned = true;
    } else if (event == "signal_onReceiveSignalCallback") {
        dispatchHandlerIn = true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!forceOfflineHandlerIn.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        registrationOnTheDispatchWorker();
    }
}

class Registration : public kivtest::LibraryFixture {};

TEST_F(Registration, ADispatchHandlerThatRegistersWhileAServiceThreadWaitsForTheExitEndsBoth) {
    exports = &kiv();
    const struct {
        const char* name;
        void (*registration)();
    } cases[] = {
        {"a replacement", [] { exports->registerNotifyCallback(&RecordingHost::notify); }},
        {"null for both",
         [] {
             exports->registerOutMethod(nullptr);
             exports->registerNotifyCallback(nullptr);
         }},
    };
    int seq = 0;  // the duplicate window outlives the room
    for (const auto& registration : cases) {
        standin_reset();
        host.clear();
        dispatchHandlerIn = forceOfflineHandlerIn = exitReturned = false;
        registrationOnTheDispatchWorker = registration.registration;
        kiv().registerOutMethod(&RecordingHost::out);
        kiv().registerNotifyCallback(&exitsOnForceOffline);
        ASSERT_EQ(kiv().enterSignalRoom(), 0);
        ASSERT_TRUE(host.waitForEvent("signal_enterRoomCallback"));
        ASSERT_EQ(kiv().startWork(0), 0);
        standin_deliverSignal(kivtest::receivedSignal("peer", ++seq).c_str());
        ASSERT_TRUE(host.waitFor([] { return dispatchHandlerIn.load(); })) << registration.name;
        standin_fireKickedOffline("");
        kivtest::expectReturnsWithin(std::chrono::seconds(10), registration.name, [] {
            while (!exitReturned.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        EXPECT_EQ(kivtest::standinCallsOf("Signal_ReleaseIMSignal").size(), 1u) << registration.name;
    }
}

}  // namespace
