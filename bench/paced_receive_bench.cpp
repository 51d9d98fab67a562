// The receive path at a steady rate, as a classroom's signals come: the CPU
// time the library spends per received signal, against one parse. Unlike
// the batches of receive/…, which hand the library as many signals as it
// takes, a steady rate leaves the workers idle between signals, so what
// waking them costs (the poll, the hand-over to the dispatch worker, the
// cold caches after a sleep) lands on every signal.
//
// A producer thread stands in for the service's delivery thread: every
// millisecond it hands over the signals of that millisecond, as a network
// read would deliver them. Its own CPU time outside the entry is the
// stand-in's, not the library's; it is reported apart. The run is cut into
// rounds, each followed by the floor for as long as the round took, and
// the figures are the medians of the rounds' own.
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_registry.h"
#include "manager/signal_manager.h"
#include "platform/platform.h"

namespace kivbench {
namespace {

constexpr int kRounds = 5;

// What one round cost, per signal.
struct RoundFigures {
    double libraryNs = 0;   // the intake and every thread but the producer's and this one
    double intakeNs = 0;    // the producer inside the entry
    double dispatchNs = 0;  // the dispatch worker
    double producerNs = 0;  // the producer's own pacing
    double sleeps = 0;      // times a thread went to sleep
    double floorNs = 0;
    double coldFloorNs = 0;  // one parse of a poll's signals after a poll's sleep
};

// The floor as the ordering worker meets it at this rate: a poll's worth of
// parses (the signals of 10 ms) right after a sleep of one poll, on this
// thread; per parse, the median of `polls` such polls.
double coldFloorNs(const std::string& text, int rate, int polls) {
    const int perPoll = rate / 100;
    const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    std::vector<double> perParse;
    for (int poll = 0; poll < polls; ++poll) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int64_t start = threadCpuNow();
        for (int i = 0; i < perPoll; ++i) {
            Json::Value value;
            reader->parse(text.data(), text.data() + text.size(), &value, nullptr);
        }
        perParse.push_back(static_cast<double>(threadCpuNow() - start) / perPoll);
    }
    return median(perParse);
}

// What the system charges a thread for going to sleep and waking, which no
// instruction count shows: a timed sleep of one poll (as the ordering
// worker's), and a wait with no time limit that another thread ends (as
// the dispatch worker's). The medians of `times` each.
struct WakeCosts {
    double timedSleepNs = 0;
    double wokenWaitNs = 0;
};

WakeCosts wakeCosts(int times) {
    WakeCosts costs;
    std::vector<double> sleeps;
    for (int i = 0; i < times; ++i) {
        const int64_t start = threadCpuNow();
        kiv::platform::sleepMs(kiv::OrderingWorker::kPollMs);
        sleeps.push_back(static_cast<double>(threadCpuNow() - start));
    }
    costs.timedSleepNs = median(sleeps);
    std::mutex mutex;
    std::condition_variable turnTaken;
    int turn = 0;  // 1: the waiter's, 0: the waker's
    bool stopped = false;
    std::vector<double> waits;
    std::thread waiter([&] {
        for (int i = 0; i < times; ++i) {
            std::unique_lock<std::mutex> lock(mutex);
            const int64_t start = threadCpuNow();
            turnTaken.wait(lock, [&] { return turn == 1 || stopped; });
            if (stopped) return;
            waits.push_back(static_cast<double>(threadCpuNow() - start));
            turn = 0;
            lock.unlock();
            turnTaken.notify_all();
        }
    });
    for (int i = 0; i < times; ++i) {
        // The waiter is asleep by the time the millisecond is over.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::unique_lock<std::mutex> lock(mutex);
        turn = 1;
        lock.unlock();
        turnTaken.notify_all();
        lock.lock();
        if (!turnTaken.wait_for(lock, std::chrono::seconds(10), [&] { return turn == 0; })) break;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopped = true;
    }
    turnTaken.notify_all();
    waiter.join();
    if (!waits.empty()) costs.wokenWaitNs = median(waits);
    return costs;
}

RoundFigures paceRound(const std::vector<std::string>& texts, int rate) {
    kiv::SignalManager& manager = kiv::SignalManager::instance();
    const auto count = static_cast<int32_t>(texts.size());
    const uint64_t target = receivedCount() + texts.size();
    const pid_t self = currentThreadId();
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
                manager.intake.recvSignalRoadMsg(texts[static_cast<size_t>(j)].c_str());
            intakeCpu += threadCpuNow() - tickCpu;
        }
        producerCpu = threadCpuNow() - producerStart;
    });
    producer.join();
    if (!waitReceived(target, std::chrono::seconds(30)))
        throw std::runtime_error("the host did not receive every signal");
    const auto wallMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // The producer has ended, so it is not among the threads read here.
    const std::map<pid_t, ThreadUse> after = threadUse();
    int64_t threadsCpu = 0, dispatchCpu = 0, sleeps = 0;
    const pid_t dispatcher = dispatchThreadId();
    for (const auto& [thread, use] : after) {
        if (thread == self) continue;  // only waited
        const auto earlier = before.find(thread);
        const ThreadUse first = earlier != before.end() ? earlier->second : ThreadUse{};
        threadsCpu += use.cpuNs - first.cpuNs;
        sleeps += use.sleeps - first.sleeps;
        if (thread == dispatcher) dispatchCpu = use.cpuNs - first.cpuNs;
    }
    const double perSignal = 1.0 / count;
    RoundFigures figures;
    figures.libraryNs = static_cast<double>(threadsCpu + intakeCpu) * perSignal;
    figures.intakeNs = static_cast<double>(intakeCpu) * perSignal;
    figures.dispatchNs = static_cast<double>(dispatchCpu) * perSignal;
    figures.producerNs = static_cast<double>(producerCpu - intakeCpu) * perSignal;
    figures.sleeps = static_cast<double>(sleeps) * perSignal;
    figures.floorNs = parseFloorNs(typicalSignal(Shape::kSmall), 1,
                                   static_cast<int>(std::clamp<int64_t>(wallMs.count(), 20, 500)));
    figures.coldFloorNs = coldFloorNs(typicalSignal(Shape::kSmall), rate, 20);
    return figures;
}

// The CPU time the process's threads (but this one) use per second with no
// signal coming: the workers' polls and timed waits on their own.
double idleCpuNsPerSecond() {
    const pid_t self = currentThreadId();
    const std::map<pid_t, ThreadUse> before = threadUse();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::map<pid_t, ThreadUse> after = threadUse();
    int64_t cpu = 0;
    for (const auto& [thread, use] : after) {
        const auto earlier = before.find(thread);
        if (thread != self && earlier != before.end()) cpu += use.cpuNs - earlier->second.cpuNs;
    }
    return static_cast<double>(cpu);
}

void pacedReceive(benchmark::State& state, int rate, int roundMs) {
    const int32_t perRound = rate / 1000 * roundMs;
    startWorkers();
    expireWindowOnWorker();
    std::vector<std::vector<std::string>> rounds;
    for (int i = 0; i < kRounds; ++i) rounds.push_back(freshSignals(Shape::kSmall, perRound));
    const double idleNs = idleCpuNsPerSecond();
    const WakeCosts wakes = wakeCosts(50);
    for (auto _ : state) {
        std::vector<RoundFigures> figures;
        for (const std::vector<std::string>& texts : rounds) {
            try {
                figures.push_back(paceRound(texts, rate));
            } catch (const std::exception& failure) {
                state.SkipWithError(failure.what());
                break;
            }
        }
        state.SetIterationTime(kRounds * roundMs / 1000.0);
        const auto medianOf = [&](auto field) {
            std::vector<double> values;
            for (const RoundFigures& round : figures) values.push_back(field(round));
            return median(values);
        };
        state.counters["op_ns"] = medianOf([](const RoundFigures& r) { return r.libraryNs; });
        state.counters["parse_ns"] = medianOf([](const RoundFigures& r) { return r.floorNs; });
        state.counters["ratio_to_parse"] =
            medianOf([](const RoundFigures& r) { return r.libraryNs / r.floorNs; });
        state.counters["process_ratio_to_parse"] = medianOf(
            [](const RoundFigures& r) { return (r.libraryNs + r.producerNs) / r.floorNs; });
        state.counters["intake_ns"] = medianOf([](const RoundFigures& r) { return r.intakeNs; });
        state.counters["dispatch_ns"] = medianOf([](const RoundFigures& r) { return r.dispatchNs; });
        state.counters["ordering_ns"] = medianOf(
            [](const RoundFigures& r) { return r.libraryNs - r.intakeNs - r.dispatchNs; });
        state.counters["producer_ns"] = medianOf([](const RoundFigures& r) { return r.producerNs; });
        state.counters["sleeps_per_signal"] = medianOf([](const RoundFigures& r) { return r.sleeps; });
        state.counters["signals"] = kRounds * perRound;
        // What the idle threads would have used anyway, spread on the signals.
        state.counters["idle_ns"] = idleNs / rate;
        state.counters["timed_sleep_ns"] = wakes.timedSleepNs;
        state.counters["woken_wait_ns"] = wakes.wokenWaitNs;
        state.counters["cold_parse_ratio"] =
            medianOf([](const RoundFigures& r) { return r.coldFloorNs / r.floorNs; });
    }
    stopWorkers();
}

}  // namespace

void registerPacedReceiveBenchmarks() {
    for (const int rate : {5000, 50000}) {
        benchmark::RegisterBenchmark(("receive_paced/" + std::to_string(rate) + "_per_s").c_str(),
                                     pacedReceive, rate, rate >= 50000 ? 400 : 1000)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace kivbench
