/*
 * Holds a process-wide atomic flag that, once set, stays set until the process ends.
 */
#include <atomic>

#include "platform/process_exit_win.h"

namespace kiv::platform {
namespace {
std::atomic<bool> exitSeen{false};
}

void markProcessExit() { exitSeen.store(true); }

bool processExitSeen() { return exitSeen.load(); }

}  // namespace kiv::platform
