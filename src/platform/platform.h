// Everything the library takes from the operating system. No other file of
// the library includes system headers of Windows or POSIX.
#ifndef KIV_PLATFORM_PLATFORM_H
#define KIV_PLATFORM_PLATFORM_H

#include <cstdint>

namespace kiv::platform {

// The operating system's numeric ids, for log lines.
int processId();
unsigned threadId();

// Local calendar time in milliseconds since the Unix epoch: the wall-clock
// date and time of the local zone, read as broken-down local time and
// converted back with mktime. Includes the test clock offset.
int64_t localTimeMs();

// Milliseconds since an arbitrary start, wrapping at 32 bits (about 49.7
// days). Includes the test clock offset.
uint32_t tickCountMs();

void sleepMs(uint32_t ms);

// A GUID in the system's layout: a 32-bit, two 16-bit fields and 8 bytes.
struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
};

// A new GUID from the system; false when the system cannot make one.
bool newGuid(Guid& out);

// Keeps the library mapped until the process ends: called once the library
// runs threads of its own, so that unloading it can never unmap code that
// those threads are running. No-op where unloading waits for the threads.
void pinLibraryInMemory();

// True once the process is ending and the system has already stopped every
// other thread (Windows process detach); joining or locking then must be
// skipped. Always false where exit handlers run with the threads still alive.
bool processIsExiting();

// Test seam: milliseconds added to localTimeMs and tickCountMs, and a
// freeze that holds both clocks at the moment it is set (the offset still
// applies), so that a test can measure out durations exactly. Inert unless
// a test that links the static core sets them; not exported by the shipped
// library.
void setTestClockOffsetMs(int64_t offsetMs);
int64_t testClockOffsetMs();
void setTestClockFrozen(bool frozen);
// Test seam: milliseconds added to localTimeMs alone, as when the wall
// clock is set or daylight saving time ends; the tick count runs on.
void setTestWallClockStepMs(int64_t stepMs);

// The operating system's clocks, without the test seam.
int64_t systemLocalTimeMs();
uint32_t systemTickCountMs();

// Test seam: the next `count` calls of newGuid fail.
void setTestGuidFailures(int count);
bool testGuidFailureDue();

}  // namespace kiv::platform

#endif
