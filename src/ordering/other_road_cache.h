// The other road's copies, kept per sender for filling gaps in the service
// road's sequence and for handing on what the service road does not bring,
// for at most a minute and within a budget in bytes and in senders.
#ifndef KIV_ORDERING_OTHER_ROAD_CACHE_H
#define KIV_ORDERING_OTHER_ROAD_CACHE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "core/budget_charge.h"
#include "core/memory_budget.h"
#include "core/signal_msg.h"
#include "platform/mutex.h"

namespace kiv {

class OtherRoadCache {
public:
    explicit OtherRoadCache(size_t budgetBytes = budget::kOtherRoadCacheBudgetBytes,
                            size_t senderBudget = budget::kOtherRoadCacheSenderBudget)
        : budgetBytes(budgetBytes), senderBudget(senderBudget) {}

    // A copy is kept this long (tick count) at most: long after the
    // ordering worker would have handed it on.
    static constexpr uint32_t kMaxCopyAgeMs = 60000;

    // Caches msg under the sender and number; a number already cached keeps
    // its first copy. Copies older than kMaxCopyAgeMs go first; past the
    // budget, what is least likely to fill a gap goes next: the copies of
    // the sender not heard from for the longest time, lowest numbers first.
    // Any thread.
    void cacheOtherRoadMsg(const std::string& senderId, int32_t seq, SignalMsgPtr msg);

    // Destroys the sender's copy of that number, if cached: the signal was
    // handed on. Any thread.
    void forget(const std::string& senderId, int32_t seq);

    // Takes out every copy cached at least ageMs ago (tick count now), the
    // oldest first; 0 takes every copy. Any thread.
    std::vector<SignalMsgPtr> takeCachedBefore(uint32_t now, uint32_t ageMs);

    // Takes out the sender's cached copy with the smallest number in
    // from..to and sets from to that number; null (from unchanged) when
    // there is none. Any thread.
    SignalMsgPtr takeOtherRoadMsg(const std::string& senderId, int32_t& from, int32_t to);

    // What the cache holds, for reports and checks. Any thread.
    std::vector<std::string> senders();
    std::map<int32_t, std::string> contentsOf(const std::string& senderId);
    size_t senderCount();
    size_t bytes() const { return charged.load(); }
    size_t budget() const { return budgetBytes; }
    size_t senderLimit() const { return senderBudget; }

    // Destroys every copy and forgets every sender. Any thread.
    void clear();

    // The copies evicted at the budget, by burst.
    BurstTally& evicted() { return evictedTally; }

private:
    struct Sender;
    using SenderMap = std::map<std::string, Sender>;
    // A copy's place in the order of arrival.
    struct Arrival {
        SenderMap::iterator sender;
        int32_t seq;
        uint32_t cachedAt;  // tick count
    };
    using Arrivals = std::list<Arrival>;
    struct Copy {
        SignalMsgPtr msg;
        BudgetCharge charge;  // the record and its arrival entry
        Arrivals::iterator arrival;
    };
    using Copies = std::map<int32_t, Copy>;
    struct Sender {
        Copies copies;
        BudgetCharge charge;  // the entry and its id
        std::list<SenderMap::iterator>::iterator recency;
    };

    // What they remove joins gone, to be destroyed after the lock.
    SenderMap::iterator heard(const std::string& senderId) REQUIRES(otherRoadMutex);
    void evictOlderThan(uint32_t now, uint32_t ageMs, std::vector<SignalMsgPtr>& gone)
        REQUIRES(otherRoadMutex);
    void evictOverBudget(std::vector<SignalMsgPtr>& gone) REQUIRES(otherRoadMutex);
    void eraseCopy(Copies& copies, Copies::iterator copy, std::vector<SignalMsgPtr>& gone)
        REQUIRES(otherRoadMutex);
    void dropSender(SenderMap::iterator sender, std::vector<SignalMsgPtr>& gone)
        REQUIRES(otherRoadMutex);

    const size_t budgetBytes;
    const size_t senderBudget;
    std::atomic<size_t> charged{0};  // changed through the charges below
    BurstTally evictedTally;
    Mutex otherRoadMutex;
    SenderMap otherRoadCache GUARDED_BY(otherRoadMutex);
    // The senders from the one heard from longest ago to the latest.
    std::list<SenderMap::iterator> recency GUARDED_BY(otherRoadMutex);
    // Every cached copy, the oldest first.
    Arrivals arrivals GUARDED_BY(otherRoadMutex);
};

}  // namespace kiv

#endif
