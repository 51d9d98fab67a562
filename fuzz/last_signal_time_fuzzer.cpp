// Any text given to updateLastSignalTime: the result is 0 and the last
// signal time never falls.
#include <string>

#include "fuzz_host.h"
#include "kiv_signal.h"
#include "manager/signal_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const kiv::ServerTime& serverTime = kiv::SignalManager::instance().serverTime;
    const int64_t before = serverTime.lastSignalTime();
    const std::string text(reinterpret_cast<const char*>(data), size);
    kivfuzz::checkResult(updateLastSignalTime(text), {0}, "updateLastSignalTime");
    kivfuzz::check(serverTime.lastSignalTime() >= before, "the last signal time never falls");
    return 0;
}
