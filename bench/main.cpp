// kiv-bench: the library's benchmarks, in one process because the manager
// and the host callbacks are process-wide. The groups run in this order;
// the send benchmarks that leave receipts pending run last.
#include "bench_registry.h"
#include "manager/signal_manager.h"
#include "standin/standin_control.h"

int main(int argc, char** argv) {
    standin_reset();
    kivbench::installHost();
    kivbench::registerCodecBenchmarks();
    kivbench::registerReceiveBenchmarks();
    kivbench::registerLatencyBenchmarks();
    kivbench::registerPacedReceiveBenchmarks();
    kivbench::registerSendBenchmarks();
    kivbench::registerFloodBenchmarks();
    kivbench::registerBudgetBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kiv::SignalManager::instance().stop();
    return 0;
}
