// The duplicate window: the keys of the signals handed on lately, each with
// the time (ms, on the caller's clock) it was handed on, within a budget in bytes.
#ifndef KIV_ORDERING_KEY_WINDOW_H
#define KIV_ORDERING_KEY_WINDOW_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "core/budget_charge.h"
#include "core/memory_budget.h"
#include "ordering/keyed_hash.h"

namespace kiv {

// Ordering worker only.
//
// A window of a million keys must stay small inside a 32-bit host, so a
// key is kept once, in an entry of its text (inline up to a string's own
// capacity) and its time, in a queue in the order the keys were entered.
// As the clock runs each key is stamped no earlier than the one before it,
// so that queue is also in time order and expiry takes from its front, in
// time proportional to what it forgets. Keys are found through an
// open-addressing table of 4-byte slots that name queue entries, by a hash
// keyed per process, so that no sender can pick keys that crowd one slot.
// A slot also carries 8 bits of its key's hash, so that a look-up reads the
// entry (a cache miss in a large window) only of a key that likely matches.
//
// The ordering worker stamps keys on a clock that never goes back. Keys a
// caller stamps earlier than the queue's newest are kept aside in a map of
// their own with a time index, so that each still goes exactly when it is
// older than the window.
class KeyWindow {
public:
    // Queue entries are numbered on modulo this. A window holds fewer keys
    // whatever its budget: a budget larger than what that many keys are
    // charged at the least is cut to it.
    static constexpr uint32_t kNumbering = 1u << 24;

    // firstNumber is where the entries' numbering starts; tests start it
    // near its wrap.
    explicit KeyWindow(size_t budgetBytes = budget::kKeyWindowBudgetBytes,
                       uint32_t firstNumber = 0)
        : frontNumber(firstNumber & kNumberMask),
          budgetBytes(std::min(budgetBytes, kMostKeyBytes)) {}
    KeyWindow(const KeyWindow&) = delete;
    KeyWindow& operator=(const KeyWindow&) = delete;

    // Enters a key that is not in the window yet; false, and nothing
    // changed, when it is. Past the budget the keys stamped earliest are
    // forgotten early, never the last one left.
    bool enter(const std::string& key, int64_t time);

    // 1 when the key is in the window, else 0.
    size_t count(const std::string& key) const;
    // The time the key was entered with. REQUIRES: count(key) is 1, else
    // throws std::out_of_range.
    int64_t at(const std::string& key) const;
    size_t size() const { return queue.size() + stampedBack.size(); }
    bool empty() const { return size() == 0; }

    // Forgets every key whose time t gives now - t > windowMs (a time
    // after now is kept).
    void expire(int64_t now, int64_t windowMs);
    // Moves every key's time on by byMs; nothing when byMs is not positive.
    void delay(int64_t byMs);
    void clear();

    // What the keys are charged, against the budget; the slot table is
    // bounded apart (memory_budget.h).
    size_t bytes() const { return charged; }
    size_t budget() const { return budgetBytes; }
    // What a key entered in time order is charged.
    static size_t chargeOf(const std::string& key);

    // The keys forgotten early at the budget, by burst.
    BurstTally& forgottenEarly() { return forgottenTally; }

    // Every key with its time, in key order: a copy, for checks.
    std::map<std::string, int64_t> contents() const;
    // The keys the slot table and the side time index name; always size().
    size_t indexedKeys() const;

private:
    struct Entry {
        std::string key;
        int64_t time;
    };
    // A slot holds its entry's number in its low 24 bits and a tag of its
    // key's hash, never 0, in its high 8; 0 when free.
    static constexpr uint32_t kNumberMask = kNumbering - 1;
    static constexpr size_t kSmallestTable = 16;
    // Within this, the queue holds at most kNumbering - 2 keys before one
    // is entered, and its numbers name entries apart also after.
    static constexpr size_t kMostKeyBytes = (kNumbering - 2) * budget::kSmallestKeyChargeBytes;
    static_assert(budget::kKeyWindowBudgetBytes <= kMostKeyBytes, "the budget holds what is numbered");

    const Entry& entryNumbered(uint32_t number) const {
        return queue[(number - frontNumber) & kNumberMask];
    }
    static size_t hashOf(const std::string& key) { return keyedHash(key); }
    size_t homeSlot(size_t hash) const { return hash & (slots.size() - 1); }
    // The top bits of the hash, which no table is large enough to use for
    // its home slots; odd, so that an occupied slot is never 0.
    static uint32_t slotValue(uint32_t number, size_t hash) {
        const uint32_t tag = static_cast<uint32_t>(hash >> (8 * sizeof(size_t) - 8)) | 1u;
        return tag << 24 | number;
    }
    static uint32_t numberIn(uint32_t slot) { return slot & kNumberMask; }
    // The slot naming the queue entry of key, whose hash is given, or SIZE_MAX.
    size_t slotOf(const std::string& key, size_t hash) const;
    bool inQueue(const std::string& key, size_t hash) const { return slotOf(key, hash) != SIZE_MAX; }
    bool keptAside(const std::string& key) const {
        return !stampedBack.empty() && stampedBack.count(key) != 0;
    }
    void placeInTable(uint32_t number, size_t hash);
    void rebuildTable(size_t slotCount);

    void append(const std::string& key, int64_t time, size_t hash);
    void forgetFront();
    void forgetEarliestStampedBack();
    // Forgets the key stamped earliest. REQUIRES: the window is not empty.
    void forgetOldest();
    static size_t stampedBackChargeOf(const std::string& key);

    std::deque<Entry> queue;   // in time order
    uint32_t frontNumber = 0;  // the number of queue.front()
    std::vector<uint32_t> slots;  // a power of two long, at most half full

    std::map<std::string, int64_t> stampedBack;
    std::multimap<int64_t, std::map<std::string, int64_t>::iterator> stampedBackTimes;

    const size_t budgetBytes;
    size_t charged = 0;
    BurstTally forgottenTally;
};

}  // namespace kiv

#endif
