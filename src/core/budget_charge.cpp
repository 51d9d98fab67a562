#include "core/budget_charge.h"

namespace kiv {

void BurstTally::add(uint64_t items, uint64_t bytes, uint32_t nowTick) {
    std::lock_guard<std::mutex> lock(tallyMutex);
    open.items += items;
    open.bytes += bytes;
    everything.items += items;
    everything.bytes += bytes;
    lastAdd = nowTick;
}

bool BurstTally::takeEnded(uint32_t nowTick, uint32_t quietMs, Totals& totals) {
    std::lock_guard<std::mutex> lock(tallyMutex);
    // The tick count wraps after 49 days; unsigned difference copes.
    if (open.items == 0 || nowTick - lastAdd < quietMs) return false;
    totals = open;
    open = Totals();
    return true;
}

BurstTally::Totals BurstTally::lifetime() {
    std::lock_guard<std::mutex> lock(tallyMutex);
    return everything;
}

}  // namespace kiv
