// The benchmark groups, registered in the order they run, and the loop
// helper that gives each benchmark its per-operation figures.
#ifndef KIV_BENCH_BENCH_REGISTRY_H
#define KIV_BENCH_BENCH_REGISTRY_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <limits>
#include <string>

#include "bench_support.h"

namespace kivbench {

void registerCodecBenchmarks();
void registerReceiveBenchmarks();
void registerLatencyBenchmarks();
void registerPacedReceiveBenchmarks();
void registerSendBenchmarks();
void registerFloodBenchmarks();
void registerBudgetBenchmarks();

// Runs body once per iteration, timing the iterations in (about twenty)
// chunks of at most maxChunk, with betweenChunks and one round of the floor
// for floorText, as long as the chunk, untimed after each chunk. Sets the
// counters "op_ns" (the best chunk's time per iteration), "parse_ns" (the
// floor's best round) and "ratio_to_parse" (their ratio). The machine is shared and its cores at
// times run at half speed for a while; the best chunk and the best round,
// taken on the same thread over the same stretch of time, both stand for
// its undisturbed speed.
template <typename Body, typename Between>
void runTimed(benchmark::State& state, const std::string& floorText, Body body,
              Between betweenChunks, benchmark::IterationCount maxChunk) {
    const benchmark::IterationCount chunk =
        std::clamp<benchmark::IterationCount>(state.max_iterations / 20, 1, maxChunk);
    double best = std::numeric_limits<double>::infinity();
    double floorNs = std::numeric_limits<double>::infinity();
    benchmark::IterationCount inChunk = 0;
    int64_t chunkStart = nowNs();
    for (auto _ : state) {
        body();
        if (++inChunk < chunk) continue;
        const int64_t chunkNs = nowNs() - chunkStart;
        best = std::min(best, static_cast<double>(chunkNs) / static_cast<double>(chunk));
        state.PauseTiming();
        betweenChunks();
        // As long as the chunk took, so that both meet the same mix of the
        // machine's fast and slow moments.
        const int roundMs = static_cast<int>(std::clamp<int64_t>(chunkNs / 1000000, 5, 100));
        floorNs = std::min(floorNs, parseFloorNs(floorText, 1, roundMs));
        state.ResumeTiming();
        inChunk = 0;
        chunkStart = nowNs();
    }
    state.counters["op_ns"] = best;
    state.counters["parse_ns"] = floorNs;
    state.counters["ratio_to_parse"] = best / floorNs;
}

template <typename Body>
void runTimed(benchmark::State& state, const std::string& floorText, Body body) {
    runTimed(
        state, floorText, body, [] {}, std::numeric_limits<benchmark::IterationCount>::max());
}

}  // namespace kivbench

#endif
