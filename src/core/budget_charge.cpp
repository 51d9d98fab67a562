#include "core/budget_charge.h"

namespace kiv {

void BurstTally::add(uint64_t items, uint64_t bytes, uint32_t nowTick) {
    lastAdd.store(nowTick);
    openBytes.fetch_add(bytes);
    openItems.fetch_add(items);
    everythingItems.fetch_add(items);
    everythingBytes.fetch_add(bytes);
}

bool BurstTally::takeEnded(uint32_t nowTick, uint32_t quietMs, Totals& totals) {
    // The tick count wraps after 49 days; unsigned difference copes.
    if (openItems.load() == 0 || nowTick - lastAdd.load() < quietMs) return false;
    // What is added meanwhile goes to this burst or opens the next one;
    // nothing is counted twice or lost.
    totals.items = openItems.exchange(0);
    totals.bytes = openBytes.exchange(0);
    return totals.items != 0;
}

}  // namespace kiv
