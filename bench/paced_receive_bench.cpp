// The receive path at a steady rate, as a classroom's signals come: the CPU
// time the whole process spends per received signal, against one parse.
// Unlike the batches of receive/…, which hand the library as many signals
// as it takes, a steady rate leaves the workers idle between signals, so
// what waking them costs (the poll, the hand-over to the dispatch worker,
// the cold caches after a sleep) lands on every signal.
//
// A producer thread stands in for the service's delivery thread: every
// millisecond it hands over the signals of that millisecond, as a network
// read would deliver them. Its own CPU time outside the entry is the
// stand-in's, not the library's; it is reported apart.
#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench_registry.h"
#include "manager/signal_manager.h"

namespace kivbench {
namespace {

void pacedReceive(benchmark::State& state, int rate, int seconds) {
    kiv::SignalManager& manager = kiv::SignalManager::instance();
    const int32_t count = rate * seconds;
    startWorkers();
    expireWindowOnWorker();
    const std::vector<std::string> texts = freshSignals(Shape::kSmall, count);
    const pid_t self = currentThreadId();
    for (auto _ : state) {
        const uint64_t target = receivedCount() + static_cast<uint64_t>(count);
        const std::map<pid_t, ThreadUse> before = threadUse();
        const auto start = std::chrono::steady_clock::now();
        int64_t intakeCpu = 0;
        int64_t producerCpu = 0;
        std::thread producer([&] {
            const int64_t producerStart = threadCpuNow();
            const int perTick = rate / 1000;
            for (int32_t i = 0; i < count; i += perTick) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(i / perTick));
                const int64_t tickCpu = threadCpuNow();
                for (int32_t j = i; j < std::min(count, i + perTick); ++j)
                    manager.intake.recvSignalRoadMsg(texts[static_cast<size_t>(j)]);
                intakeCpu += threadCpuNow() - tickCpu;
            }
            producerCpu = threadCpuNow() - producerStart;
        });
        producer.join();
        const bool all = waitReceived(target, std::chrono::seconds(30));
        const std::map<pid_t, ThreadUse> after = threadUse();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!all) state.SkipWithError("the host did not receive every signal");
        // The producer has ended: its use is what its last reading showed.
        int64_t libraryCpu = 0, sleeps = 0;
        const pid_t dispatcher = dispatchThreadId();
        int64_t dispatchCpu = 0;
        for (const auto& [thread, use] : after) {
            if (thread == self) continue;  // only waited
            const auto earlier = before.find(thread);
            const ThreadUse first = earlier != before.end() ? earlier->second : ThreadUse{};
            libraryCpu += use.cpuNs - first.cpuNs;
            sleeps += use.sleeps - first.sleeps;
            if (thread == dispatcher) dispatchCpu = use.cpuNs - first.cpuNs;
        }
        const double perSignal = 1.0 / count;
        const double floorNs = parseFloorNs(typicalSignal(Shape::kSmall), 5, 20);
        const double libraryNs = (static_cast<double>(libraryCpu) + intakeCpu) * perSignal;
        state.counters["op_ns"] = libraryNs;
        state.counters["parse_ns"] = floorNs;
        state.counters["ratio_to_parse"] = libraryNs / floorNs;
        state.counters["intake_ns"] = intakeCpu * perSignal;
        state.counters["dispatch_ns"] = dispatchCpu * perSignal;
        state.counters["ordering_ns"] = (libraryCpu - dispatchCpu) * perSignal;
        state.counters["sleeps_per_signal"] = sleeps * perSignal;
        // The stand-in delivery thread's own pacing: its sleeps and wake-ups.
        state.counters["producer_ns"] = (producerCpu - intakeCpu) * perSignal;
        state.counters["process_ratio_to_parse"] =
            (libraryNs + (producerCpu - intakeCpu) * perSignal) / floorNs;
        state.counters["signals"] = count;
    }
    stopWorkers();
}

}  // namespace

void registerPacedReceiveBenchmarks() {
    for (const int rate : {5000, 50000}) {
        benchmark::RegisterBenchmark(("receive_paced/" + std::to_string(rate) + "_per_s").c_str(),
                                     pacedReceive, rate, rate >= 50000 ? 2 : 3)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace kivbench
