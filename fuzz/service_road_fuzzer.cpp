// Signals on the service road: the service's receive routine, then the
// ordering, the library's own processing and the dispatch to the host.
#include "fuzz_host.h"
#include "standin/standin_control.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    kivfuzz::resetState();
    // A few signals in one cycle, so that ordering and repeats come into
    // play, then a second cycle with the rest.
    const int count = input.ConsumeIntegralInRange<int>(1, 8);
    for (int i = 0; i < count; ++i) {
        const kivfuzz::MaybeText signal = kivfuzz::maybeText(input);
        standin_deliverSignal(signal.get());
    }
    kivfuzz::waitForService();
    kivfuzz::runWorkers();
    const std::string last = input.ConsumeRemainingBytesAsString();
    standin_deliverSignal(last.c_str());
    kivfuzz::waitForService();
    kivfuzz::runWorkers();
    return 0;
}
