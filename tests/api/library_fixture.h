// Fixture of the boundary tests: the shipped library loaded by name, driven
// only through its exports, with the recording host registered.
#ifndef KIV_TESTS_LIBRARY_FIXTURE_H
#define KIV_TESTS_LIBRARY_FIXTURE_H

#include <gtest/gtest.h>

#include "demo/host_library.h"
#include "recording_host.h"
#include "standin/standin_control.h"
#include "standin_calls.h"

namespace kivtest {

class LibraryFixture : public ::testing::Test {
protected:
    void SetUp() override {
        standin_reset();
        host.clear();
        ASSERT_TRUE(library.load(kivhost::defaultLibraryName())) << library.error();
        kiv().registerOutMethod(&RecordingHost::out);
        kiv().registerNotifyCallback(&RecordingHost::notify);
    }

    void TearDown() override {
        if (kiv().stopWork != nullptr) kiv().stopWork();
        // The service must not call into the library once it is unloaded.
        standin_reset();
        library.unload();
    }

    const kivhost::KivExports& kiv() const { return library.exports(); }

    RecordingHost& host = RecordingHost::instance();
    kivhost::HostLibrary library;
};

}  // namespace kivtest

#endif
