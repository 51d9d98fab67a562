#include "base/entry_guard.h"

#include <atomic>
#include <new>

#include "base/kiv_log.h"

namespace kiv {
namespace {

std::atomic<bool> faultArmed[static_cast<int>(FaultStep::count)];

}  // namespace

void logDroppedWork(const char* entry, const char* what) noexcept {
    try {
        KIV_LOG(kLogError, entry << " dropped its work: " << what);
    } catch (...) {
        // Out of memory even for the line: the work is dropped unlogged.
    }
}

void setTestFault(FaultStep step) { faultArmed[static_cast<int>(step)].store(true); }

void faultPoint(FaultStep step) {
    std::atomic<bool>& armed = faultArmed[static_cast<int>(step)];
    if (armed.load(std::memory_order_relaxed) && armed.exchange(false)) throw std::bad_alloc();
}

}  // namespace kiv
