// Unloading the library and ending the process while its threads run: both
// must return promptly and cleanly. A hang fails the test by its timeout, a
// crash at exit by the exit code.
#include <gtest/gtest.h>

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
