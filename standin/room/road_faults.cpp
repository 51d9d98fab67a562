/*
 * Turns a road's fault shares into the fate of a single signal, and brings configured shares and
 * delays into range. planCopies() takes its shares as they are, so the clamping belongs before it.
 */
#include "standin/room/road_faults.h"

#include <algorithm>

#include "standin/room/seeded_draws.h"

namespace standin {
namespace room {

namespace {

constexpr Micros kMicrosPerMs = 1000;

}  // namespace

CopyPlan planCopies(const RoadFaults& faults, int latencyMs, std::mt19937& engine) {
    const bool lost = chance(engine, faults.loss);
    const bool duplicated = chance(engine, faults.duplication);
    const bool heldBack[2] = {chance(engine, faults.delayShare), chance(engine, faults.delayShare)};
    CopyPlan plan;
    // Loss wins over duplication: a signal drawn as both yields no delays and counts one lost
    // copy.
    if (lost) {
        plan.lost = 1;
        return plan;
    }
    const int copies = duplicated ? 2 : 1;
    for (int copy = 0; copy < copies; ++copy) {
        // Widened before adding, so the sum cannot overflow int. With latency 50, delayMs 200 and
        // only the second copy held back, the delays are 50000 and 250000.
        const Micros delayMs = Micros{latencyMs} + (heldBack[copy] ? faults.delayMs : 0);
        plan.delays.push_back(delayMs * kMicrosPerMs);
    }
    return plan;
}

double clampedShare(double share) {
    // NaN compares false both ways and becomes 0.
    return share > 0.0 ? std::min(share, 1.0) : 0.0;
}

RoadFaults clampedFaults(RoadFaults faults) {
    faults.loss = clampedShare(faults.loss);
    faults.duplication = clampedShare(faults.duplication);
    faults.delayShare = clampedShare(faults.delayShare);
    faults.delayMs = std::max(faults.delayMs, 0);
    return faults;
}

}  // namespace room
}  // namespace standin
