// Latency from the service's receive routine to the host's event at a
// steady rate: a producer thread, standing in for the service's delivery
// thread, hands each signal to the service road's entry at its time and
// stamps it; the host's callback takes the difference.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "bench_registry.h"
#include "manager/signal_manager.h"

namespace kivbench {
namespace {

double percentileMs(const std::vector<int64_t>& sorted, double fraction) {
    // Nearest rank: the smallest value that at least `fraction` of all are at or below.
    const auto rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
    return static_cast<double>(sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1]) / 1e6;
}

void latency(benchmark::State& state, int rate, int seconds) {
    kiv::SignalManager& manager = kiv::SignalManager::instance();
    const int32_t count = rate * seconds;
    startWorkers();
    expireWindowOnWorker();
    int32_t first = 0;
    const std::vector<std::string> texts = freshSignals(Shape::kSmall, count, &first);
    std::vector<int64_t> latencies;
    for (auto _ : state) {
        const uint64_t target = receivedCount() + static_cast<uint64_t>(count);
        startLatencyRecording(first, static_cast<size_t>(count));
        const auto start = std::chrono::steady_clock::now();
        std::thread producer([&] {
            const std::chrono::nanoseconds interval(1000000000LL / rate);
            for (int32_t i = 0; i < count; ++i) {
                std::this_thread::sleep_until(start + i * interval);
                markSent(first + i);
                manager.intake.recvSignalRoadMsg(texts[static_cast<size_t>(i)].c_str());
            }
        });
        producer.join();
        const bool all = waitReceived(target, std::chrono::seconds(30));
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        latencies = stopLatencyRecording();
        if (!all) state.SkipWithError("the host did not receive every signal");
    }
    stopWorkers();
    std::sort(latencies.begin(), latencies.end());
    state.counters["signals"] = count;
    state.counters["p50_ms"] = percentileMs(latencies, 0.50);
    state.counters["p99_ms"] = percentileMs(latencies, 0.99);
    state.counters["max_ms"] = percentileMs(latencies, 1.0);
}

}  // namespace

void registerLatencyBenchmarks() {
    const struct {
        int rate;
        int seconds;
    } runs[] = {{100, 6}, {5000, 4}};
    for (const auto& run : runs) {
        benchmark::RegisterBenchmark(("latency/" + std::to_string(run.rate) + "_per_s").c_str(),
                                     latency, run.rate, run.seconds)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace kivbench
