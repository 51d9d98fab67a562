// The service's page replies to the mid query (fetched when the dispatch
// worker starts) and to the area query (after an outage), with signals
// held back and arriving meanwhile. Replies may ask for any buffer size and
// need not be NUL-terminated within the buffer.
#include <climits>
#include <string>

#include "fuzz_host.h"
#include "manager/signal_manager.h"
#include "standin/standin_control.h"

namespace {

// A length for a "buffer too small" answer. The library grows its buffer to
// twice the length; lengths from 4 MiB up to where doubling overflows only
// cost time and memory on the same path, so they are folded below 4 MiB.
int bufferLength(FuzzedDataProvider& input) {
    int length = input.ConsumeIntegral<int>();
    constexpr int kFoldAbove = 1 << 22;
    if (length > kFoldAbove && length <= INT_MAX / 2) length = 1 + length % kFoldAbove;
    return length;
}

void scriptReplies(FuzzedDataProvider& input, const char* query) {
    const int replies = input.ConsumeIntegralInRange<int>(0, 4);
    for (int i = 0; i < replies; ++i) {
        const bool answer = input.ConsumeBool();
        const int length = answer ? 0 : bufferLength(input);
        const bool terminate = input.ConsumeBool();
        const std::string text = input.ConsumeRandomLengthString(16384);
        standin_pushQueryReply(query, answer, length, text.c_str(), terminate);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    kivfuzz::resetState();
    kiv::SignalManager& manager = kiv::SignalManager::instance();

    // The mid query, as the dispatch worker runs it at start.
    scriptReplies(input, "mid");
    manager.config.fetchMidOnStart.store(true);
    manager.hostDispatch.dealMidMsg();
    kivfuzz::runDispatch();

    // The area query, with what the ordering worker held back and what
    // arrives while the query runs.
    scriptReplies(input, "area");
    const int heldBack = input.ConsumeIntegralInRange<int>(0, 3);
    for (int i = 0; i < heldBack; ++i)
        standin_deliverSignal(input.ConsumeRandomLengthString(512).c_str());
    kivfuzz::waitForService();
    kiv::SignalMsgQueue held = manager.recv.takeAll();
    const std::string arriving = input.ConsumeRemainingBytesAsString();
    standin_deliverSignal(arriving.c_str());
    kivfuzz::waitForService();
    std::string pages;
    kivfuzz::checkResult(manager.history.getAreaMsg(pages, std::move(held)),
                         {0, kiv::HistoryQuery::kAreaFailed}, "getAreaMsg");
    kivfuzz::check(kivfuzz::isValidJson(pages, true), "the collected pages are valid JSON", pages);
    kivfuzz::runWorkers();
    return 0;
}
