// The keys of signals handed on from an other-road copy, kept well past the
// duplicate window, with the hash of each one's actions: the service may
// bring such a signal long after its copy went on (a broker that held the
// send through a split stores it late, and pushes it, and lists it in the
// history, under that late time), and that twin must not reach the host
// a second time.
#ifndef KIV_ORDERING_COPIES_AHEAD_H
#define KIV_ORDERING_COPIES_AHEAD_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>

#include <json/value.h>

#include "core/budget_charge.h"
#include "core/memory_budget.h"
#include "ordering/keyed_hash.h"

namespace kiv {

// Ordering worker only. Times are the duplicate window's clock (ms).
class CopiesAhead {
public:
    // How long a copy's key is kept: four duplicate windows, past what a
    // broker's store can be answered late.
    static constexpr int64_t kKeepMs = 120000;

    explicit CopiesAhead(size_t budgetBytes = budget::kCopiesAheadBudgetBytes)
        : budgetBytes(budgetBytes) {}

    // Notes a key handed on from a copy, with its actions' hash. Past the
    // budget the oldest keys are forgotten early, counted by burst.
    void note(const std::string& key, size_t actionsHash, int64_t now);
    bool holds(const std::string& key) const { return !byKey.empty() && byKey.count(key) != 0; }
    // True when the key was handed on from a copy with the same actions: a
    // signal of that key with other actions is another signal (its sender
    // began its numbers again), not the copy's twin.
    bool isTwin(const std::string& key, size_t actionsHash) const;
    // Forgets the keys older than kKeepMs.
    void expire(int64_t now);
    // Moves every key's time on by byMs, as the duplicate window's keys are
    // after an outage; nothing when byMs is not positive.
    void delay(int64_t byMs);

    size_t size() const { return byKey.size(); }
    size_t bytes() const { return charged; }
    size_t budget() const { return budgetBytes; }
    BurstTally& forgottenEarly() { return forgottenTally; }
    static size_t chargeOf(const std::string& key);

private:
    struct Noted {
        std::string key;
        int64_t time;
    };
    void forgetOldest();

    std::deque<Noted> byAge;                      // oldest first
    // Keys are chosen by senders: hashed with the process's key, so that no
    // sender can make them crowd one bucket.
    struct KeyHash {
        size_t operator()(const std::string& key) const { return keyedHash(key); }
    };
    std::unordered_map<std::string, size_t, KeyHash> byKey;  // key to its actions' hash
    const size_t budgetBytes;
    size_t charged = 0;
    BurstTally forgottenTally;
};

// The hash of a signal's "actns" as the library writes it: the same for
// the copies of one signal on either road, whatever their other members.
size_t actionsHashOf(const Json::Value& actions);
size_t actionsHashOf(const std::string& signalText);

}  // namespace kiv

#endif
