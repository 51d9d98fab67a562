// The level-1 log lines of the stores that let go of something at their
// budget: one line a burst, with how much went.
#ifndef KIV_ORDERING_BUDGET_REPORTS_H
#define KIV_ORDERING_BUDGET_REPORTS_H

#include <cstdint>

namespace kiv {

class RecvQueue;
struct OrderingState;

// A burst ends once its store has let go of nothing for this long.
constexpr uint32_t kBudgetBurstQuietMs = 2000;

// Logs each burst that has ended since the last call. The ordering worker
// calls it once a poll, also while it waits for the network.
void reportBudgetBursts(RecvQueue& recvQueue, OrderingState& ordering);

}  // namespace kiv

#endif
