// What one road does to one signal: which copies get through, and how late.
#ifndef KIV_STANDIN_ROOM_ROAD_FAULTS_H
#define KIV_STANDIN_ROOM_ROAD_FAULTS_H

#include <random>
#include <vector>

#include "standin/room/classroom_room.h"
#include "standin/room/event_queue.h"

namespace standin {
namespace room {

struct CopyPlan {
    std::vector<Micros> delays;  // of each copy that gets through, after the send
    int lost = 0;                // copies the faults dropped
};

// A signal is lost, or gets through once, or twice when duplicated; each
// copy that gets through takes the latency, plus delayMs for the share that
// is held back. The draws per signal are the same whatever they decide, so
// one road's outcomes do not shift the draws of the signals after it.
CopyPlan planCopies(const RoadFaults& faults, int latencyMs, std::mt19937& engine);

// The faults with shares in [0, 1] and no negative delay.
RoadFaults clampedFaults(RoadFaults faults);
double clampedShare(double share);

}  // namespace room
}  // namespace standin

#endif  // KIV_STANDIN_ROOM_ROAD_FAULTS_H
