// Test seams shared by both platform implementations: a clock offset and
// forced GUID failures. Both stay inert unless a test that links the static
// core sets them.
#include <atomic>

#include "platform/platform.h"

namespace kiv::platform {
namespace {
std::atomic<int64_t> clockOffsetMs{0};
std::atomic<int> guidFailuresLeft{0};
}  // namespace

void setTestClockOffsetMs(int64_t offsetMs) { clockOffsetMs.store(offsetMs); }

int64_t testClockOffsetMs() { return clockOffsetMs.load(); }

void setTestGuidFailures(int count) { guidFailuresLeft.store(count); }

bool testGuidFailureDue() {
    int left = guidFailuresLeft.load();
    while (left > 0) {
        if (guidFailuresLeft.compare_exchange_weak(left, left - 1)) return true;
    }
    return false;
}

}  // namespace kiv::platform
