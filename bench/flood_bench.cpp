// A flood while the network is reported down: a million small signals
// reach the service road's entry while the ordering worker waits for the
// network, then the network comes back after more than the outage
// threshold, so the worker settles, runs the area query over what it holds
// and delivers it. The intake queue keeps the newest within its budget;
// this measures what it holds, how long the recovery takes, and whether the
// host can still call the library meanwhile (a probe thread sends a signal
// every 2 ms and keeps the slowest call).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench_registry.h"
#include "bench_support.h"
#include "core/memory_budget.h"
#include "manager/signal_manager.h"
#include "ordering/ordering_worker.h"
#include "platform/platform.h"
#include "standin/standin_control.h"

namespace kivbench {
namespace {

constexpr int32_t kFloodSignals = 1000000;

// Sends a small signal every 2 ms on its own thread, as a host would while
// the flood goes on, and keeps the slowest send.
class SendProbe {
public:
    SendProbe() : thread([this] { run(); }) {}
    ~SendProbe() {
        stopping = true;
        thread.join();
    }
    // The slowest send so far in milliseconds, starting afresh.
    double takeSlowestMs() { return static_cast<double>(slowestNs.exchange(0)) / 1e6; }

private:
    void run() {
        const std::string base = std::string(R"({"receiverUserIds":[")") + kSender + "\"]}";
        const std::string body = actionsText(Shape::kSmall);
        while (!stopping) {
            const int64_t start = nowNs();
            kiv::SignalManager::instance().sender.sendCustomMsg(base, body, "custom", "", true, 0);
            const int64_t took = nowNs() - start;
            int64_t seen = slowestNs.load();
            while (took > seen && !slowestNs.compare_exchange_weak(seen, took)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::atomic<bool> stopping{false};
    std::atomic<int64_t> slowestNs{0};
    std::thread thread;
};

void floodWhileDown(benchmark::State& state) {
    kiv::SignalManager& manager = kiv::SignalManager::instance();
    startWorkers();
    expireWindowOnWorker();
    for (auto _ : state) {
        state.PauseTiming();
        // The sender spoke before the outage, so the oldest signals that
        // the held budget lets go leave a gap before what it keeps, and
        // the recovery holds the sender's signals behind that gap first.
        const uint64_t spoken = receivedCount() + 1;
        manager.intake.recvSignalRoadMsg(freshSignals(Shape::kSmall, 1).front().c_str());
        if (!waitReceived(spoken, std::chrono::seconds(10)))
            state.SkipWithError("the signal before the outage was not received");
        const std::vector<std::string> texts = freshSignals(Shape::kSmall, kFloodSignals);
        manager.config.netWorkLive.store(false);
        waitPolls(2);  // the worker now waits for the network
        // The stand-in's record of the calls made meanwhile (the probe's
        // sends, earlier benchmarks' resends) is no part of the library's
        // heap: it is emptied at each reading.
        standin_clearCalls();
        const size_t heapBefore = heapInUse();
        state.ResumeTiming();

        SendProbe probe;
        int64_t slowestIntakeNs = 0;
        const int64_t floodStart = nowNs();
        std::thread producer([&] {
            for (const std::string& text : texts) {
                const int64_t start = nowNs();
                manager.intake.recvSignalRoadMsg(text.c_str());
                slowestIntakeNs = std::max(slowestIntakeNs, nowNs() - start);
            }
        });
        producer.join();
        const int64_t floodNs = nowNs() - floodStart;
        standin_clearCalls();
        const size_t heapQueued = heapInUse();
        const size_t kept = manager.recv.size();
        const uint64_t target = receivedCount() + kept;
        const double slowestSendDuringFloodMs = probe.takeSlowestMs();

        // Back after more than the outage threshold: settle, area query, delivery.
        kiv::platform::setTestClockOffsetMs(kiv::platform::testClockOffsetMs() +
                                            kiv::OrderingWorker::kOutageThresholdMs + 1000);
        const int64_t recoveryStart = nowNs();
        manager.config.netWorkLive.store(true);
        const bool all = waitReceived(target, std::chrono::seconds(300));
        const int64_t recoveryNs = nowNs() - recoveryStart;
        const double slowestSendDuringRecoveryMs = probe.takeSlowestMs();
        standin_clearCalls();
        const size_t heapDelivered = heapInUse();

        state.counters["signals"] = kFloodSignals;
        state.counters["flood_ns_per_signal"] = static_cast<double>(floodNs) / kFloodSignals;
        state.counters["slowest_intake_ms"] = static_cast<double>(slowestIntakeNs) / 1e6;
        state.counters["kept"] = static_cast<double>(kept);
        state.counters["held_mb"] = static_cast<double>(heapQueued - heapBefore) / (1 << 20);
        state.counters["held_bytes_per_signal"] =
            static_cast<double>(heapQueued - heapBefore) / static_cast<double>(kept);
        state.counters["recovery_s"] = static_cast<double>(recoveryNs) / 1e9;
        state.counters["delivered_bytes_per_signal"] =
            (static_cast<double>(heapDelivered) - static_cast<double>(heapBefore)) / static_cast<double>(kept);
        state.counters["slowest_send_flood_ms"] = slowestSendDuringFloodMs;
        state.counters["slowest_send_recovery_ms"] = slowestSendDuringRecoveryMs;
        if (!all) state.SkipWithError("the host did not receive every signal");
    }
    expireWindowOnWorker();
    stopWorkers();
}

// Samples the heap in use every 5 ms on a thread of its own while it
// lives, and keeps the highest reading: a recovery's peak lasts seconds.
class HeapPeak {
public:
    HeapPeak() : thread([this] { run(); }) {}
    ~HeapPeak() {
        stopping = true;
        thread.join();
    }
    size_t highest() const { return peak.load(); }

private:
    void run() {
        while (!stopping) {
            peak.store(std::max(peak.load(), heapInUse()));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::atomic<bool> stopping{false};
    std::atomic<size_t> peak{0};
    std::thread thread;
};

constexpr int32_t kGapFloodSignals = 3000000;
constexpr int32_t kStoredOldest = 1000;

// The flood as an outage that loses its oldest signals brings it: the
// service stored them, and the area query answers with the oldest 1 000,
// so that everything the held budget kept waits behind the gap after them
// (the case in which held signals cost most). The heap is sampled through
// the recovery; its peak above the start must stay under the worst case
// the budgets allow (kWorstCaseBytes).
void floodBehindAGap(benchmark::State& state) {
    kiv::SignalManager& manager = kiv::SignalManager::instance();
    startWorkers();
    expireWindowOnWorker();
    for (auto _ : state) {
        state.PauseTiming();
        const int32_t first = takeSeqs(kGapFloodSignals);
        for (int32_t seq = first; seq < first + kStoredOldest; ++seq)
            standin_addHistory(receivedSignal(Shape::kSmall, seq).c_str(), kFirstSignalTime + seq);
        manager.config.netWorkLive.store(false);
        waitPolls(2);
        standin_clearCalls();
        const size_t heapBefore = heapInUse();
        state.ResumeTiming();

        // Made as they go, so that the flood's texts are no part of the heap.
        for (int32_t seq = first; seq < first + kGapFloodSignals; ++seq)
            manager.intake.recvSignalRoadMsg(receivedSignal(Shape::kSmall, seq).c_str());
        const size_t kept = manager.recv.size();
        const uint64_t target = receivedCount() + kept;
        size_t peak = 0;
        const int64_t recoveryStart = nowNs();
        {
            HeapPeak sampler;
            kiv::platform::setTestClockOffsetMs(kiv::platform::testClockOffsetMs() + 12000);
            manager.config.netWorkLive.store(true);
            if (!waitReceived(target, std::chrono::seconds(300)))
                state.SkipWithError("the host did not receive every signal kept");
            peak = sampler.highest();
        }
        const int64_t recoveryNs = nowNs() - recoveryStart;
        standin_clearCalls();

        const double peakBytes = static_cast<double>(peak) - static_cast<double>(heapBefore);
        state.counters["kept"] = static_cast<double>(kept);
        state.counters["recovery_s"] = static_cast<double>(recoveryNs) / 1e9;
        state.counters["recovery_peak_mb"] = peakBytes / (1 << 20);
        state.counters["worst_case_mb"] = static_cast<double>(kiv::budget::kWorstCaseBytes) / (1 << 20);
        state.counters["peak_bytes_per_kept_signal"] = peakBytes / static_cast<double>(kept);
        if (peakBytes > static_cast<double>(kiv::budget::kWorstCaseBytes))
            state.SkipWithError("the heap went past the budgets' worst case");
    }
    expireWindowOnWorker();
    stopWorkers();
}

}  // namespace

void registerFloodBenchmarks() {
    benchmark::RegisterBenchmark("flood/outage_1M", floodWhileDown)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("flood/outage_3M_behind_a_gap", floodBehindAGap)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
}

}  // namespace kivbench
