// The test clock offset shared by both platform implementations.
#include <atomic>

#include "platform/platform.h"

namespace kiv::platform {
namespace {
std::atomic<int64_t> clockOffsetMs{0};
}

void setTestClockOffsetMs(int64_t offsetMs) { clockOffsetMs.store(offsetMs); }

int64_t testClockOffsetMs() { return clockOffsetMs.load(); }

}  // namespace kiv::platform
