// Each store that a peer, a flood or an outage can grow, fed far past its
// budget: the heap it holds at four points of the input (flat once the
// budget is reached), and the cost of one more item at the budget, where
// every item makes the store let go of another (constant, not growing with
// what came before).
#include <functional>
#include <string>
#include <vector>

#include "bench_registry.h"
#include "core/memory_budget.h"
#include "core/recv_queue.h"
#include "manager/signal_manager.h"
#include "ordering/other_road_cache.h"
#include "ordering/ordering_state.h"

namespace kivbench {
namespace {

// Feeds items 0..checkpoints.back()-1 through feed and sets, for each
// checkpoint i, "input_i" and "held_mb_i" (the heap held above the start
// when that many went in), and "ns_at_budget": the time per item over the
// last quarter of the input.
void feedPastBudget(benchmark::State& state, const std::vector<int64_t>& checkpoints,
                    const std::function<void(int64_t)>& feed) {
    for (auto _ : state) {
        const size_t start = heapInUse();
        int64_t item = 0;
        const int64_t lastQuarter = checkpoints.back() - checkpoints.back() / 4;
        int64_t quarterStart = 0;
        for (size_t i = 0; i < checkpoints.size(); ++i) {
            for (; item < checkpoints[i]; ++item) {
                if (item == lastQuarter) quarterStart = nowNs();
                feed(item);
            }
            const std::string at = std::to_string(i + 1);
            state.counters["input_" + at] = static_cast<double>(checkpoints[i]);
            state.counters["held_mb_" + at] =
                (static_cast<double>(heapInUse()) - static_cast<double>(start)) / (1024.0 * 1024.0);
        }
        state.counters["ns_at_budget"] =
            static_cast<double>(nowNs() - quarterStart) / static_cast<double>(checkpoints.back() - lastQuarter);
    }
}

// Small service-road signals while the network is down: the intake queue
// holds the newest within its budget.
void heldSignals(benchmark::State& state) {
    kiv::RecvQueue queue;
    const std::string text = typicalSignal(Shape::kSmall);
    feedPastBudget(state, {100000, 300000, 1000000, 3000000},
                   [&](int64_t) { queue.appendText(text); });
    state.counters["budget_mb"] = static_cast<double>(kiv::budget::kHeldSignalBudgetBytes) / (1 << 20);
}

// Invented senders with one 64 KiB copy each, through the other road's
// entry (parse included): the cache keeps the latest within its bytes.
void otherRoadBigCopies(benchmark::State& state) {
    kiv::SignalManager& manager = kiv::SignalManager::instance();
    std::string copy = receivedSignal(Shape::kSmall, 1);
    const size_t open = copy.find("\"suId\":\"") + 8;
    copy.insert(copy.size() - 1, ",\"pad\":\"" +
                                     std::string(kiv::budget::kMaxSignalTextBytes - copy.size() - 20, 'x') +
                                     "\"");
    feedPastBudget(state, {250, 1000, 10000, 100000}, [&](int64_t sender) {
        std::string text = copy;
        text.insert(open, "x" + std::to_string(sender));
        manager.intake.recvOtherRoadMsg(text.c_str());
    });
    state.counters["budget_mb"] = static_cast<double>(kiv::budget::kOtherRoadCacheBudgetBytes) / (1 << 20);
    manager.ordering.otherRoadCache.clear();
}

// A million invented senders of one small copy each, straight into the
// cache: past its 4 096 senders every copy evicts one sender.
void otherRoadManySenders(benchmark::State& state) {
    kiv::OtherRoadCache cache;
    const std::string text = typicalSignal(Shape::kSmall);
    feedPastBudget(state, {1000, 4096, 100000, 1000000}, [&](int64_t sender) {
        kiv::SignalMsgPtr record(new kiv::SignalMsg());
        record->content = text;
        cache.cacheOtherRoadMsg("s" + std::to_string(sender), 1, std::move(record));
    });
    state.counters["budget_mb"] = static_cast<double>(kiv::budget::kOtherRoadCacheBudgetBytes) / (1 << 20);
}

// Distinct keys within the 30 s: past the budget each forgets the oldest.
void windowKeys(benchmark::State& state) {
    kiv::OrderingState ordering;
    feedPastBudget(state, {100000, 500000, 2000000, 5000000}, [&](int64_t key) {
        ordering.rememberKey("peer_" + std::to_string(key), 1000);
    });
    state.counters["budget_mb"] = static_cast<double>(kiv::budget::kKeyWindowBudgetBytes) / (1 << 20);
}

// Invented senders on the service road: the sequence map forgets the one
// heard from longest ago.
void seqMapSenders(benchmark::State& state) {
    kiv::OrderingState ordering;
    feedPastBudget(state, {10000, 50000, 500000, 2000000}, [&](int64_t sender) {
        ordering.lastSeqMap.lastFor("s" + std::to_string(sender), 1);
    });
    state.counters["budget_mb"] = static_cast<double>(kiv::budget::kSeqMapBudgetBytes) / (1 << 20);
}

}  // namespace

void registerBudgetBenchmarks() {
    const auto once = [](benchmark::internal::Benchmark* b) {
        b->Iterations(1)->Unit(benchmark::kMillisecond);
    };
    once(benchmark::RegisterBenchmark("budget/held_signals", heldSignals));
    once(benchmark::RegisterBenchmark("budget/other_road_64KiB_copies", otherRoadBigCopies));
    once(benchmark::RegisterBenchmark("budget/other_road_senders", otherRoadManySenders));
    once(benchmark::RegisterBenchmark("budget/window_keys", windowKeys));
    once(benchmark::RegisterBenchmark("budget/seq_map_senders", seqMapSenders));
}

}  // namespace kivbench
