// Unloading the library and ending the process while its threads run: both
// must return promptly and cleanly. A hang fails the test by its timeout, a
// crash at exit by the exit code.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "library_fixture.h"

namespace {

class Unload : public kivtest::LibraryFixture {};

TEST_F(Unload, AfterWorkStartedAndStoppedUnloadReturns) {
    ASSERT_EQ(kiv().startWork(0), 0);
    ASSERT_EQ(kiv().stopWork(), 0);
    standin_reset();
    EXPECT_TRUE(library.unload());
}

TEST_F(Unload, WithTheWorkersStillRunningUnloadReturns) {
    ASSERT_EQ(kiv().startWork(0), 0);
    standin_reset();
    EXPECT_TRUE(library.unload());
}

TEST_F(Unload, TheLibraryLoadsAndWorksAgainAfterUnload) {
    ASSERT_EQ(kiv().startWork(0), 0);
    standin_reset();
    ASSERT_TRUE(library.unload());
    ASSERT_TRUE(library.load(kivhost::defaultLibraryName())) << library.error();
    kiv().registerOutMethod(&kivtest::RecordingHost::out);
    host.clear();
    EXPECT_EQ(kiv().startWork(0), 0);
    EXPECT_EQ(kiv().stopWork(), 0);
    EXPECT_TRUE(host.waitForLog("SignalManager::start."));
}

// The unload contract of the header: exitSignalRoom, null host functions,
// then unload. The library stays mapped after the unload once its threads
// ran, so a tracked signal's resends still reach the service and its
// give-up follows; none of that reaches the host.
TEST_F(Unload, AfterExitAndNullHostFunctionsNothingCallsTheHost) {
    ASSERT_EQ(kiv().setUseReceipt(1), 0);
    ASSERT_EQ(kiv().sendCustomSignal(R"({"receiverUserIds":["peer"]})", "[{}]", "", "", 0), 0);
    ASSERT_EQ(kiv().exitSignalRoom(), 0);
    kiv().registerOutMethod(nullptr);
    kiv().registerNotifyCallback(nullptr);
    host.clear();
    ASSERT_TRUE(library.unload());
    // Both resends, 2 and 4 s after the send.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (kivtest::standinCallsOf("Signal_SendCustomSignal").size() < 3 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(kivtest::standinCallsOf("Signal_SendCustomSignal").size(), 3u);
    // The give-up comes 2 s after the last resend, at the next 500-ms pass.
    EXPECT_FALSE(host.waitFor(
        [&] { return !host.events().empty() || !host.outCalls().empty(); },
        std::chrono::milliseconds(3500)));
}

TEST(ProcessExit, EndsCleanlyWithTheLibrarysThreadsRunning) {
    // The handle is never closed: the library stays loaded to the end of the
    // process, with both workers and the receipt threads running.
    static kivhost::HostLibrary* kept = new kivhost::HostLibrary();
    ASSERT_TRUE(kept->load(kivhost::defaultLibraryName())) << kept->error();
    kept->exports().registerOutMethod(&kivtest::RecordingHost::out);
    ASSERT_EQ(kept->exports().startWork(0), 0);
    EXPECT_TRUE(kivtest::RecordingHost::instance().waitForLog("SignalManager::start."));
}

}  // namespace
