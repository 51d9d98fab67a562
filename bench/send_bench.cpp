// The send path: sendCustomMsg with and without a receipt, on the service
// road alone (sendMode 0) and on both roads (sendMode 1, which also hands
// the envelope to the out method); beside it, the stand-in service's own
// share, its Signal_SendCustomSignal with the same texts.
#include <string>

#include "bench_registry.h"
#include "manager/signal_manager.h"
#include "standin/standin_control.h"

namespace kivbench {
namespace {

// One receiver, so that a receipt id can be added.
const char* const kBase = R"({"receiverUserIds":["u2"],"stype":1})";

// The stand-in records every call; its log is emptied at least this often
// so that it does not grow through the run.
constexpr int kCallsBetweenClears = 4096;

void SIGNAL_CALL ignoreDone(int, const char*, const char*, void*) {}

// Runs send once per iteration; the stand-in's log is emptied between the
// timed chunks. Afterwards waits for the completions.
template <typename Send>
void runSends(benchmark::State& state, Send send) {
    runTimed(
        state, typicalSignal(Shape::kSmall), send, [] { standin_clearCalls(); },
        kCallsBetweenClears);
    standin_waitIdle(30000);
    standin_clearCalls();
}

void send(benchmark::State& state, int sendMode, bool withReceipt) {
    kiv::SignalManager& manager = kiv::SignalManager::instance();
    manager.config.useReceipt.store(withReceipt);
    const std::string base = kBase;
    const std::string body = actionsText(Shape::kSmall);
    runSends(state, [&] {
        benchmark::DoNotOptimize(
            manager.sender.sendCustomMsg(base, body, "", "", withReceipt, sendMode));
    });
    manager.config.useReceipt.store(false);
}

void standinCall(benchmark::State& state, int sendMode) {
    const std::string base = kBase;
    const std::string body = actionsText(Shape::kSmall);
    runSends(state, [&] {
        benchmark::DoNotOptimize(
            Signal_SendCustomSignal(body.c_str(), base.c_str(), ignoreDone, nullptr, sendMode));
    });
}

}  // namespace

void registerSendBenchmarks() {
    benchmark::RegisterBenchmark("send_step/standin_call", standinCall, 0);
    benchmark::RegisterBenchmark("send/mode0", send, 0, false);
    benchmark::RegisterBenchmark("send/mode1", send, 1, false);
    // Receipts pile up in the receipt manager (nobody answers them) and are
    // resent from 2 s on, so these runs are kept short and come last.
    benchmark::RegisterBenchmark("send/mode0_receipt", send, 0, true)->MinTime(0.2);
    benchmark::RegisterBenchmark("send/mode1_receipt", send, 1, true)->MinTime(0.2);
}

}  // namespace kivbench
