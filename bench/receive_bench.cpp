// The receive path, from the service road's entry (what the service's
// receive routine calls) to the host's notify callback: throughput per
// signal shape, the duplicate window's effect on it and its memory, and
// the cost of single steps.
//
// Each batch of signals with fresh keys is handed to the entry by a
// producer thread, and the benchmark waits until the host has seen all of
// them. The wall time of the batch gives the throughput; the CPU time every
// thread of the process ran during it gives the work one signal costs,
// split into the intake (the producer), the dispatch worker (the thread
// the host's events arrive on) and the rest (the ordering worker; the other
// threads of the process are idle). CPU time is not affected by the
// ordering worker's poll interval, which the wall time of a batch includes
// once or twice. The floor is measured afresh after each batch.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_registry.h"
#include "core/signal_keys.h"
#include "manager/signal_manager.h"
#include "ordering/key_window.h"
#include "ordering/ordering_worker.h"
#include "platform/platform.h"

namespace kivbench {
namespace {

kiv::SignalManager& manager() { return kiv::SignalManager::instance(); }

// What one batch cost, per signal.
struct BatchFigures {
    double cpuNs = 0;       // every thread together
    double wallNs = 0;      // from the first hand-over to the last event
    double intakeNs = 0;    // the producer, in the service road's entry
    double orderingNs = 0;  // the ordering worker (and the idle threads)
    double dispatchNs = 0;  // the dispatch worker, up to the host's callback
    double dispatchSleeps = 0;
    double floorNs = 0;  // one parse of a signal of the batch's shape, just after
};

// Hands texts to the service road's entry on a thread of its own, as the
// service does, waits until the host has seen all of them, then measures
// the floor.
BatchFigures pushBatch(Shape shape, const std::vector<std::string>& texts) {
    BatchFigures figures;
    const uint64_t target = receivedCount() + texts.size();
    const pid_t self = currentThreadId();
    const std::map<pid_t, ThreadUse> before = threadUse();
    int64_t start = 0;
    int64_t intakeCpu = 0;
    std::thread producer([&] {
        const int64_t startCpu = threadCpuNow();
        start = nowNs();
        for (const std::string& text : texts) manager().intake.recvSignalRoadMsg(text.c_str());
        intakeCpu = threadCpuNow() - startCpu;
    });
    producer.join();
    if (!waitReceived(target, std::chrono::seconds(60)))
        throw std::runtime_error("the host did not receive every signal");
    const int64_t wall = nowNs() - start;
    const std::map<pid_t, ThreadUse> after = threadUse();
    // The floor right after, for as long as the batch took, so that both
    // meet the same mix of the shared machine's fast and slow moments.
    figures.floorNs = parseFloorNs(typicalSignal(shape), 1,
                                   static_cast<int>(std::clamp<int64_t>(wall / 1000000, 20, 500)));
    const pid_t dispatcher = dispatchThreadId();
    int64_t dispatchCpu = 0, restCpu = 0, dispatchSleeps = 0;
    for (const auto& [thread, use] : after) {
        if (thread == self) continue;  // only waited; the producer has ended
        const auto earlier = before.find(thread);
        const ThreadUse first = earlier != before.end() ? earlier->second : ThreadUse{};
        const bool dispatching = thread == dispatcher;
        (dispatching ? dispatchCpu : restCpu) += use.cpuNs - first.cpuNs;
        if (dispatching) dispatchSleeps += use.sleeps - first.sleeps;
    }
    const double n = static_cast<double>(texts.size());
    figures.wallNs = static_cast<double>(wall) / n;
    figures.intakeNs = static_cast<double>(intakeCpu) / n;
    figures.orderingNs = static_cast<double>(restCpu) / n;
    figures.dispatchNs = static_cast<double>(dispatchCpu) / n;
    figures.cpuNs = figures.intakeNs + figures.orderingNs + figures.dispatchNs;
    figures.dispatchSleeps = static_cast<double>(dispatchSleeps) / n;
    return figures;
}

// The figures of a set of batches: each the median over the batches, the
// ratios the medians of each batch's own ratio to the floor measured just
// after it. The medians stand for the typical batch, whatever the moment's
// speed of the shared machine and whether the dispatch worker happened to
// sleep between signals or not.
std::map<std::string, double> pathFigures(const std::vector<BatchFigures>& batches) {
    const auto medianOf = [&batches](auto figure) {
        std::vector<double> values;
        for (const BatchFigures& batch : batches) values.push_back(figure(batch));
        return median(std::move(values));
    };
    return {
        {"op_ns", medianOf([](const BatchFigures& b) { return b.cpuNs; })},
        {"wall_ns", medianOf([](const BatchFigures& b) { return b.wallNs; })},
        {"intake_ns", medianOf([](const BatchFigures& b) { return b.intakeNs; })},
        {"ordering_ns", medianOf([](const BatchFigures& b) { return b.orderingNs; })},
        {"dispatch_ns", medianOf([](const BatchFigures& b) { return b.dispatchNs; })},
        {"dispatch_sleeps", medianOf([](const BatchFigures& b) { return b.dispatchSleeps; })},
        {"parse_ns", medianOf([](const BatchFigures& b) { return b.floorNs; })},
        {"ratio_to_parse", medianOf([](const BatchFigures& b) { return b.cpuNs / b.floorNs; })},
        {"wall_ratio_to_parse",
         medianOf([](const BatchFigures& b) { return b.wallNs / b.floorNs; })},
        {"intake_ratio", medianOf([](const BatchFigures& b) { return b.intakeNs / b.floorNs; })},
        {"ordering_ratio",
         medianOf([](const BatchFigures& b) { return b.orderingNs / b.floorNs; })},
        {"dispatch_ratio",
         medianOf([](const BatchFigures& b) { return b.dispatchNs / b.floorNs; })},
    };
}

// Runs `count` batches of `batch` signals with the workers running; the
// window is emptied after each. The workers are restarted every few
// batches, and every batch has a new producer thread, so that the threads
// land on different cores over the run.
void runBatches(Shape shape, int32_t batch, int count, std::vector<BatchFigures>& batches) {
    constexpr int kBatchesPerStart = 3;
    pushBatch(shape, freshSignals(shape, std::max(batch / 4, 500)));  // warms caches
    expireWindowOnWorker();
    for (int i = 1; i <= count; ++i) {
        batches.push_back(pushBatch(shape, freshSignals(shape, batch)));
        expireWindowOnWorker();
        if (i % kBatchesPerStart == 0) startWorkers();  // stops them first
    }
}

// Throughput on the real clock; the window holds the current batch only.
void receivePath(benchmark::State& state, Shape shape, int32_t batch) {
    std::vector<BatchFigures> batches;
    startWorkers();
    for (auto _ : state) runBatches(shape, batch, 9, batches);
    stopWorkers();
    for (const auto& [name, value] : pathFigures(batches)) state.counters[name] = value;
    state.counters["signals_per_s"] = 1e9 / state.counters["wall_ns"];
}

// The receive path of the small signal with 1 000 to 1 000 000 keys
// already in the window, and the heap the keys hold. The clock is frozen
// and the filled keys (fill_<i>) are stamped an hour ahead of it, so nothing
// expires them; after each batch the worker's own expiry removes the
// batch's keys and only those. The sizes take turns: each of three rounds
// fills the window up through the four sizes, with eight batches at each,
// so that every size meets the machine in the same mix of moments.
void receiveWithWindow(benchmark::State& state) {
    constexpr int64_t kSizes[] = {1000, 10000, 100000, 1000000};
    constexpr int kRounds = 3;
    constexpr int kBatchesPerSize = 8;
    constexpr int32_t kBatch = 2000;
    constexpr int64_t kWindowMs = kiv::OrderingWorker::kDuplicateWindowMs;
    kiv::OrderingState& ordering = manager().ordering;
    std::map<int64_t, std::vector<BatchFigures>> batches;
    std::map<int64_t, double> bytesPerKey;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            stopWorkers();
            kiv::platform::setTestClockFrozen(true);
            const int64_t ahead = kiv::platform::localTimeMs() + 3600 * 1000;
            int64_t filled = 0;
            size_t filledBytes = 0;
            for (const int64_t keys : kSizes) {
                const size_t before = heapInUse();
                for (; filled < keys; ++filled)
                    ordering.rememberKey("fill_" + std::to_string(filled), ahead);
                filledBytes += heapInUse() - before;
                if (round == 0)
                    bytesPerKey[keys] =
                        static_cast<double>(filledBytes) / static_cast<double>(keys);
                startWorkers();
                runBatches(Shape::kSmall, kBatch, kBatchesPerSize, batches[keys]);
                stopWorkers();
                if (ordering.recvKeyMap.size() != static_cast<size_t>(keys))
                    state.SkipWithError("the window did not hold exactly the filled keys");
            }
            ordering.expireKeys(ahead + kWindowMs + 1, kWindowMs);
            kiv::platform::setTestClockFrozen(false);
        }
    }
    for (const int64_t keys : kSizes) {
        const std::string prefix = "keys_" + std::to_string(keys) + "_";
        for (const auto& [name, value] : pathFigures(batches[keys]))
            state.counters[prefix + name] = value;
        state.counters[prefix + "bytes_per_key"] = bytesPerKey[keys];
    }
}

// The heap one key holds in the window when keys are longer than a string
// keeps inline: a user id of keyChars - 8 characters and a 7-digit number.
void windowMemoryLongKeys(benchmark::State& state, int keyChars) {
    constexpr int64_t kKeys = 100000;
    kiv::OrderingState& ordering = manager().ordering;
    stopWorkers();
    const std::string sender = std::string(static_cast<size_t>(keyChars - 8), 'a') + "_";
    const int64_t now = kiv::platform::localTimeMs();
    size_t bytes = 0;
    for (auto _ : state) {
        const size_t before = heapInUse();
        for (int64_t i = 0; i < kKeys; ++i)
            ordering.rememberKey(sender + std::to_string(1000000 + i), now);
        bytes = heapInUse() - before;
        ordering.expireKeys(now + kiv::OrderingWorker::kDuplicateWindowMs + 1,
                            kiv::OrderingWorker::kDuplicateWindowMs);
    }
    state.counters["bytes_per_key"] = static_cast<double>(bytes) / kKeys;
}

// The heap one key of up to 15 characters holds in a window of 1 000 000
// keys, on a window of its own whose budget holds them all (the library's
// forgets keys early well before that many).
void windowMemoryMillionKeys(benchmark::State& state) {
    constexpr int64_t kKeys = 1000000;
    size_t bytes = 0;
    for (auto _ : state) {
        kiv::OrderingState ordering(SIZE_MAX);
        const size_t before = heapInUse();
        for (int64_t i = 0; i < kKeys; ++i) ordering.rememberKey("fill_" + std::to_string(i), 1000);
        bytes = heapInUse() - before;
    }
    state.counters["bytes_per_key"] = static_cast<double>(bytes) / kKeys;
}

// The ordering worker's processing of one signal (receiver filter, server
// time, subtype), run here with the workers stopped.
void processStep(benchmark::State& state, Shape shape) {
    stopWorkers();
    const std::string text = typicalSignal(shape);
    runTimed(state, text,
             [&] { benchmark::DoNotOptimize(manager().processor.onSelfDealRecvMsg(text)); });
}

// The bookkeeping of one fresh key, in the steps the ordering worker takes:
// the key is made at intake, split again into sender and number, the
// sender's last number is updated, and the key is looked up in the window
// and remembered; the window is emptied every 2 000 keys. The sender is
// one of its own, so the other benchmarks' numbering stays as it was.
void keyStep(benchmark::State& state) {
    constexpr int64_t kWindowMs = kiv::OrderingWorker::kDuplicateWindowMs;
    stopWorkers();
    kiv::OrderingState& ordering = manager().ordering;
    const int64_t now = kiv::platform::localTimeMs();
    int32_t seq = 0;
    runTimed(state, typicalSignal(Shape::kSmall), [&] {
        const std::string key = kiv::makeSignalKey("k1", ++seq);
        const std::vector<std::string> pieces = kiv::splitString(key, "_");
        ordering.lastSeqMap.set(pieces[0], static_cast<int32_t>(std::atol(pieces[1].c_str())));
        if (ordering.recvKeyMap.count(key) == 0) ordering.rememberKey(key, now);
        if (seq % 2000 == 0) ordering.expireKeys(now + kWindowMs + 1, kWindowMs);
    });
    ordering.expireKeys(now + kWindowMs + 1, kWindowMs);
}

// Keys "c_<n>" whose std::hash, the window's hash before it was keyed per
// process, agrees in its lowest 15 bits: with that hash each falls on one
// slot of every table up to 32 768 slots, the table of 10 000 keys. Made
// once; about 3 s of hashing.
const std::vector<std::string>& craftedKeys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> found;
        char text[24] = "c_";
        for (uint64_t n = 0; found.size() < 10000; ++n) {
            const int length = 2 + std::snprintf(text + 2, sizeof text - 2, "%llu",
                                                 static_cast<unsigned long long>(n));
            const std::string_view key(text, static_cast<size_t>(length));
            if ((std::hash<std::string_view>{}(key) & 0x7fff) == 0) found.emplace_back(key);
        }
        return found;
    }();
    return keys;
}

// The fastest of a few rounds that enter the keys into an empty window and
// forget them all by expiry, per key.
double windowNsPerKey(const std::vector<std::string>& keys) {
    constexpr int64_t kWindowMs = kiv::OrderingWorker::kDuplicateWindowMs;
    double best = 0;
    for (int round = 0; round < 5; ++round) {
        kiv::KeyWindow window(SIZE_MAX);
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& key : keys) window.enter(key, 1000);
        window.expire(1000 + kWindowMs + 1, kWindowMs);
        const double ns = std::chrono::duration<double, std::nano>(
                              std::chrono::steady_clock::now() - start)
                              .count() /
                          static_cast<double>(keys.size());
        if (round == 0 || ns < best) best = ns;
    }
    return best;
}

// Keys a peer picked to share one slot under a fixed, public hash cost the
// window what ordinary keys cost: both in ns per key, and their ratio.
void windowCraftedKeys(benchmark::State& state, size_t count) {
    const std::vector<std::string>& all = craftedKeys();
    const std::vector<std::string> crafted(all.begin(), all.begin() + static_cast<long>(count));
    std::vector<std::string> ordinary;
    for (size_t n = 0; n < count; ++n) ordinary.push_back("o_" + std::to_string(n));
    for (auto _ : state) {
        const double craftedNs = windowNsPerKey(crafted);
        const double ordinaryNs = windowNsPerKey(ordinary);
        state.counters["op_ns"] = craftedNs;
        state.counters["ordinary_ns"] = ordinaryNs;
        state.counters["crafted_ratio"] = craftedNs / ordinaryNs;
    }
}

// The local time the ordering worker stamps each key with.
void clockStep(benchmark::State& state) {
    runTimed(state, typicalSignal(Shape::kSmall),
             [] { benchmark::DoNotOptimize(kiv::platform::localTimeMs()); });
}

}  // namespace

void registerReceiveBenchmarks() {
    benchmark::RegisterBenchmark("receive_step/localTimeMs", clockStep);
    benchmark::RegisterBenchmark("receive_step/signal_key", keyStep);
    for (const Shape shape : {Shape::kSmall, Shape::kThreeActions, Shape::kFourKiB}) {
        benchmark::RegisterBenchmark(
            (std::string("receive_step/onSelfDealRecvMsg/") + shapeName(shape)).c_str(),
            processStep, shape);
    }
    const struct {
        Shape shape;
        int32_t batch;
    } paths[] = {{Shape::kSmall, 20000}, {Shape::kThreeActions, 10000}, {Shape::kFourKiB, 1000}};
    for (const auto& path : paths) {
        benchmark::RegisterBenchmark((std::string("receive/") + shapeName(path.shape)).c_str(),
                                     receivePath, path.shape, path.batch)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("window", receiveWithWindow)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    for (const size_t keys : {size_t{5000}, size_t{10000}}) {
        benchmark::RegisterBenchmark(("window_crafted/keys:" + std::to_string(keys)).c_str(),
                                     windowCraftedKeys, keys)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("window_memory/keys:1000000", windowMemoryMillionKeys)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    for (const int keyChars : {32, 40}) {
        benchmark::RegisterBenchmark(
            ("window_memory/key_chars:" + std::to_string(keyChars)).c_str(), windowMemoryLongKeys,
            keyChars)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace kivbench
