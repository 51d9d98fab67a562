// Signals on the other road (the host's recvOtherRoadMsg), then signals on
// the service road that reveal gaps, so that cached copies are handed on.
#include <json/json.h>

#include <mutex>
#include <string>

#include "fuzz_host.h"
#include "kiv_signal.h"
#include "manager/signal_manager.h"
#include "standin/standin_control.h"

namespace {

// A service-road signal to everybody from sender with number seq.
std::string revealing(const std::string& sender, int32_t seq) {
    Json::Value signal(Json::objectValue);
    signal["suId"] = sender;
    signal["seq"] = seq;
    signal["ruIds"] = Json::Value(Json::arrayValue);
    signal["stype"] = 0;
    signal["t"] = Json::Int64{1000} + seq;
    Json::Value action(Json::objectValue);
    action["kind"] = "chat";
    signal["actns"].append(action);
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, signal);
}

void checkCacheBound() {
    kiv::OrderingState& ordering = kiv::SignalManager::instance().ordering;
    kivfuzz::check(ordering.otherRoadCache.bytes() <= ordering.otherRoadCache.budget(),
                   "the other road keeps within its budget", std::to_string(ordering.otherRoadCache.bytes()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    kivfuzz::resetState();
    const std::string sender = input.ConsumeRandomLengthString(24);
    const int32_t first = input.ConsumeIntegral<int32_t>();
    // The sender's first number reaches the ordering before the copies.
    standin_deliverSignal(revealing(sender, first).c_str());
    kivfuzz::waitForService();
    kivfuzz::runWorkers();
    const int copies = input.ConsumeIntegralInRange<int>(1, 8);
    for (int i = 0; i < copies; ++i) {
        const kivfuzz::MaybeText copy = kivfuzz::maybeText(input);
        kivfuzz::checkResult(recvOtherRoadMsg(copy.get()), {0}, "recvOtherRoadMsg");
    }
    checkCacheBound();
    const int reveals = input.ConsumeIntegralInRange<int>(1, 4);
    for (int i = 0; i < reveals; ++i) {
        // Mostly just past the first number, where the copies fill gaps.
        const int32_t seq =
            input.ConsumeBool()
                ? input.ConsumeIntegral<int32_t>()
                : static_cast<int32_t>(int64_t{first} + input.ConsumeIntegralInRange<int>(1, 40));
        standin_deliverSignal(revealing(sender, seq).c_str());
        kivfuzz::waitForService();
        kivfuzz::runWorkers();
    }
    checkCacheBound();
    return 0;
}
