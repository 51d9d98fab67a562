#include "ordering/key_window.h"

#include <stdexcept>

#include "platform/platform.h"

namespace kiv {
namespace {

// The queue's blocks hold whole entries: what a block leaves over and its
// allocator header come to 4 bytes an entry on the 64-bit build, less on
// the 32-bit one.
constexpr size_t kEntryBlockShareBytes = 4;
// A text too long for a string's inline capacity has a heap block of its
// own: the text, its terminator, the allocator's header and rounding.
constexpr size_t kHeapBlockOverheadBytes = 24;
// A key kept aside has a node in the map and one in its time index.
constexpr size_t kStampedBackNodesBytes = 160;

size_t textHeapBytes(const std::string& key) {
    static const size_t inlineChars = std::string().capacity();
    return key.size() > inlineChars ? key.size() + kHeapBlockOverheadBytes : 0;
}

}  // namespace

size_t KeyWindow::chargeOf(const std::string& key) {
    static_assert(sizeof(Entry) >= budget::kSmallestKeyChargeBytes,
                  "the slot table's bound counts on no key being charged less than its entry");
    return sizeof(Entry) + kEntryBlockShareBytes + textHeapBytes(key);
}

size_t KeyWindow::stampedBackChargeOf(const std::string& key) {
    return kStampedBackNodesBytes + textHeapBytes(key);
}

bool KeyWindow::enter(const std::string& key, int64_t time) {
    const size_t hash = hashOf(key);
    if (inQueue(key, hash) || keptAside(key)) return false;
    if (queue.empty() || time >= queue.back().time) {
        append(key, time, hash);
        charged += chargeOf(key);
    } else {
        const auto entered = stampedBack.emplace(key, time).first;
        stampedBackTimes.emplace(time, entered);
        charged += stampedBackChargeOf(key);
    }
    uint64_t forgotten = 0;
    // A budget that holds at least one key never loses the key just entered
    // unless the clock was set back behind every other key.
    while (charged > budgetBytes && size() > 1) {
        forgetOldest();
        ++forgotten;
    }
    if (forgotten != 0) forgottenTally.add(forgotten, 0, platform::tickCountMs());
    return true;
}

size_t KeyWindow::count(const std::string& key) const {
    return inQueue(key, hashOf(key)) || keptAside(key) ? 1 : 0;
}

int64_t KeyWindow::at(const std::string& key) const {
    const size_t slot = slotOf(key, hashOf(key));
    if (slot != SIZE_MAX) return entryNumbered(numberIn(slots[slot])).time;
    const auto aside = stampedBack.find(key);
    if (aside == stampedBack.end()) throw std::out_of_range("no such key in the window");
    return aside->second;
}

void KeyWindow::expire(int64_t now, int64_t windowMs) {
    while (!queue.empty() && now - queue.front().time > windowMs) forgetFront();
    while (!stampedBackTimes.empty() && now - stampedBackTimes.begin()->first > windowMs)
        forgetEarliestStampedBack();
    // After a burst has gone, give back a table less than an eighth full.
    // The new one is more than a quarter full, so one key more or less
    // never makes the table grow and shrink in turn.
    if (slots.size() > kSmallestTable && queue.size() * 8 < slots.size()) {
        size_t slotCount = kSmallestTable;
        while (slotCount < 2 * queue.size()) slotCount *= 2;
        rebuildTable(slotCount);
    }
}

void KeyWindow::delay(int64_t byMs) {
    if (byMs <= 0) return;
    for (Entry& entry : queue) entry.time += byMs;
    // One constant added to every time keeps the side index in its order.
    std::multimap<int64_t, std::map<std::string, int64_t>::iterator> delayed;
    for (const auto& aside : stampedBackTimes) {
        aside.second->second += byMs;
        delayed.emplace_hint(delayed.end(), aside.first + byMs, aside.second);
    }
    stampedBackTimes.swap(delayed);
}

void KeyWindow::clear() {
    queue.clear();
    frontNumber = 0;
    std::vector<uint32_t>().swap(slots);
    stampedBackTimes.clear();
    stampedBack.clear();
    charged = 0;
}

std::map<std::string, int64_t> KeyWindow::contents() const {
    std::map<std::string, int64_t> all(stampedBack);
    for (const Entry& entry : queue) all.emplace(entry.key, entry.time);
    return all;
}

size_t KeyWindow::indexedKeys() const {
    size_t named = stampedBackTimes.size();
    for (const uint32_t slot : slots) named += slot != 0;
    return named;
}

size_t KeyWindow::slotOf(const std::string& key, size_t hash) const {
    if (slots.empty()) return SIZE_MAX;
    const size_t mask = slots.size() - 1;
    const uint32_t tag = slotValue(0, hash);
    for (size_t slot = homeSlot(hash); slots[slot] != 0; slot = (slot + 1) & mask) {
        if ((slots[slot] & ~kNumberMask) == tag && entryNumbered(numberIn(slots[slot])).key == key)
            return slot;
    }
    return SIZE_MAX;
}

void KeyWindow::placeInTable(uint32_t number, size_t hash) {
    const size_t mask = slots.size() - 1;
    size_t slot = homeSlot(hash);
    while (slots[slot] != 0) slot = (slot + 1) & mask;
    slots[slot] = slotValue(number, hash);
}

void KeyWindow::rebuildTable(size_t slotCount) {
    std::vector<uint32_t>(slotCount, 0).swap(slots);
    for (size_t i = 0; i < queue.size(); ++i)
        placeInTable(static_cast<uint32_t>((frontNumber + i) & kNumberMask), hashOf(queue[i].key));
}

void KeyWindow::append(const std::string& key, int64_t time, size_t hash) {
    // Kept at most half full, so a probe meets a free slot soon.
    if (2 * (queue.size() + 1) > slots.size())
        rebuildTable(slots.empty() ? kSmallestTable : 2 * slots.size());
    queue.push_back(Entry{key, time});
    placeInTable(static_cast<uint32_t>((frontNumber + queue.size() - 1) & kNumberMask), hash);
}

void KeyWindow::forgetFront() {
    const size_t mask = slots.size() - 1;
    const size_t frontHash = hashOf(queue.front().key);
    const uint32_t front = slotValue(frontNumber, frontHash);
    size_t hole = homeSlot(frontHash);
    while (slots[hole] != front) hole = (hole + 1) & mask;
    // Backward-shift deletion: every slot after the hole, up to the next
    // free one, moves into the hole unless its home lies cyclically after
    // the hole and at or before it, so each stays reachable from its home.
    for (size_t next = (hole + 1) & mask; slots[next] != 0; next = (next + 1) & mask) {
        const size_t home = homeSlot(hashOf(entryNumbered(numberIn(slots[next])).key));
        const bool homeAfterHole = ((home - hole) & mask) != 0 &&
                                   ((home - hole) & mask) <= ((next - hole) & mask);
        if (homeAfterHole) continue;
        slots[hole] = slots[next];
        hole = next;
    }
    slots[hole] = 0;
    charged -= chargeOf(queue.front().key);
    queue.pop_front();
    frontNumber = (frontNumber + 1) & kNumberMask;
}

void KeyWindow::forgetEarliestStampedBack() {
    const auto earliest = stampedBackTimes.begin();
    charged -= stampedBackChargeOf(earliest->second->first);
    stampedBack.erase(earliest->second);
    stampedBackTimes.erase(earliest);
}

void KeyWindow::forgetOldest() {
    const bool fromQueue =
        stampedBackTimes.empty() ||
        (!queue.empty() && queue.front().time <= stampedBackTimes.begin()->first);
    if (fromQueue) {
        forgetFront();
    } else {
        forgetEarliestStampedBack();
    }
}

}  // namespace kiv
