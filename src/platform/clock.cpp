// The library's clocks: the system's, moved by the test seam. The seam
// (offset, freeze, forced GUID failures) stays inert unless a test that
// links the static core sets it.
#include <atomic>

#include "platform/platform.h"

namespace kiv::platform {
namespace {
std::atomic<int64_t> clockOffsetMs{0};
std::atomic<int64_t> wallClockStepMs{0};
std::atomic<bool> clockFrozen{false};
std::atomic<int64_t> frozenLocalMs{0};
std::atomic<uint32_t> frozenTickMs{0};
std::atomic<int> guidFailuresLeft{0};
}  // namespace

int64_t localTimeMs() {
    const int64_t now = clockFrozen.load() ? frozenLocalMs.load() : systemLocalTimeMs();
    return now + clockOffsetMs.load() + wallClockStepMs.load();
}

uint32_t tickCountMs() {
    const uint32_t now = clockFrozen.load() ? frozenTickMs.load() : systemTickCountMs();
    return static_cast<uint32_t>(now + static_cast<uint32_t>(clockOffsetMs.load()));
}

void setTestClockOffsetMs(int64_t offsetMs) { clockOffsetMs.store(offsetMs); }

int64_t testClockOffsetMs() { return clockOffsetMs.load(); }

void setTestWallClockStepMs(int64_t stepMs) { wallClockStepMs.store(stepMs); }

void setTestClockFrozen(bool frozen) {
    frozenLocalMs.store(systemLocalTimeMs());
    frozenTickMs.store(systemTickCountMs());
    clockFrozen.store(frozen);
}

void setTestGuidFailures(int count) { guidFailuresLeft.store(count); }

bool testGuidFailureDue() {
    int left = guidFailuresLeft.load();
    while (left > 0) {
        if (guidFailuresLeft.compare_exchange_weak(left, left - 1)) return true;
    }
    return false;
}

}  // namespace kiv::platform
