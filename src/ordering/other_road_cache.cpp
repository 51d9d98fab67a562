#include "ordering/other_road_cache.h"

#include "platform/platform.h"

namespace kiv {
namespace {

// Ranges wider than this are found by walking the cache, narrower ones by
// probing each number: both give the smallest cached number in range.
constexpr int64_t kProbeRangeLimit = 30;

}  // namespace

void OtherRoadCache::cacheOtherRoadMsg(const std::string& senderId, int32_t seq,
                                       SignalMsgPtr msg) {
    std::vector<SignalMsgPtr> gone;  // destroyed after the lock
    const size_t msgBytes =
        msg->content.size() + budget::kRecordOverheadBytes + budget::kCopyArrivalOverheadBytes;
    MutexLock lock(otherRoadMutex);
    // Read under the lock, so that the arrivals stay in the order of time.
    const uint32_t now = platform::tickCountMs();
    evictOlderThan(now, kMaxCopyAgeMs, gone);
    const SenderMap::iterator sender = heard(senderId);
    Copies& copies = sender->second.copies;
    const auto entered = copies.emplace(seq, Copy());
    if (entered.second) {
        Copy& copy = entered.first->second;
        copy.msg = std::move(msg);
        copy.charge = BudgetCharge(charged, msgBytes);
        copy.arrival = arrivals.insert(arrivals.end(), Arrival{sender, seq, now});
    } else {
        gone.push_back(std::move(msg));  // a repeated number keeps the first copy
    }
    evictOverBudget(gone);
}

void OtherRoadCache::forget(const std::string& senderId, int32_t seq) {
    std::vector<SignalMsgPtr> gone;  // destroyed after the lock
    MutexLock lock(otherRoadMutex);
    const auto sender = otherRoadCache.find(senderId);
    if (sender == otherRoadCache.end()) return;
    Copies& copies = sender->second.copies;
    const auto copy = copies.find(seq);
    if (copy != copies.end()) eraseCopy(copies, copy, gone);
}

std::vector<SignalMsgPtr> OtherRoadCache::takeCachedBefore(uint32_t now, uint32_t ageMs) {
    std::vector<SignalMsgPtr> taken;
    MutexLock lock(otherRoadMutex);
    evictOlderThan(now, ageMs, taken);
    return taken;
}

// Arrivals are in the order of the tick count, whose 32-bit differences
// stay right across its wrap; a copy cached after now (a caller read now
// before another thread cached it) is of age 0.
void OtherRoadCache::evictOlderThan(uint32_t now, uint32_t ageMs, std::vector<SignalMsgPtr>& gone) {
    const auto ageOf = [now](uint32_t cachedAt) {
        const int32_t age = static_cast<int32_t>(now - cachedAt);
        return age > 0 ? static_cast<uint32_t>(age) : 0u;
    };
    while (!arrivals.empty() && ageOf(arrivals.front().cachedAt) >= ageMs) {
        const Arrival& oldest = arrivals.front();
        Copies& copies = oldest.sender->second.copies;
        eraseCopy(copies, copies.find(oldest.seq), gone);
    }
}

void OtherRoadCache::eraseCopy(Copies& copies, Copies::iterator copy,
                               std::vector<SignalMsgPtr>& gone) {
    gone.push_back(std::move(copy->second.msg));
    arrivals.erase(copy->second.arrival);
    copies.erase(copy);  // its charge goes back here
}

OtherRoadCache::SenderMap::iterator OtherRoadCache::heard(const std::string& senderId) {
    auto sender = otherRoadCache.find(senderId);
    if (sender == otherRoadCache.end()) {
        sender = otherRoadCache.emplace(senderId, Sender()).first;
        sender->second.charge =
            BudgetCharge(charged, senderId.size() + budget::kSenderEntryOverheadBytes);
        sender->second.recency = recency.insert(recency.end(), sender);
    } else {
        recency.splice(recency.end(), recency, sender->second.recency);
    }
    return sender;
}

// Each step removes a copy or a sender, the one heard from longest ago
// first, so a flood of new senders costs one eviction per copy.
void OtherRoadCache::evictOverBudget(std::vector<SignalMsgPtr>& gone) {
    const size_t before = gone.size();
    const size_t bytesBefore = charged.load();
    while (otherRoadCache.size() > senderBudget) dropSender(recency.front(), gone);
    while (charged.load() > budgetBytes && !recency.empty()) {
        const SenderMap::iterator oldest = recency.front();
        Copies& copies = oldest->second.copies;
        if (copies.empty()) {
            dropSender(oldest, gone);
            continue;
        }
        eraseCopy(copies, copies.begin(), gone);
        if (copies.empty()) dropSender(oldest, gone);  // nothing left to fill a gap with
    }
    if (gone.size() > before)
        evictedTally.add(gone.size() - before, bytesBefore - charged.load(),
                         platform::tickCountMs());
}

void OtherRoadCache::dropSender(SenderMap::iterator sender, std::vector<SignalMsgPtr>& gone) {
    for (auto& copy : sender->second.copies) {
        gone.push_back(std::move(copy.second.msg));
        arrivals.erase(copy.second.arrival);
    }
    recency.erase(sender->second.recency);
    otherRoadCache.erase(sender);
}

SignalMsgPtr OtherRoadCache::takeOtherRoadMsg(const std::string& senderId, int32_t& from,
                                              int32_t to) {
    MutexLock lock(otherRoadMutex);
    const auto sender = otherRoadCache.find(senderId);
    if (sender == otherRoadCache.end()) return nullptr;
    Copies& copies = sender->second.copies;
    auto taken = copies.end();
    if (static_cast<int64_t>(to) - from > kProbeRangeLimit) {
        taken = copies.lower_bound(from);
        if (taken != copies.end() && taken->first > to) taken = copies.end();
    } else {
        for (int64_t seq = from; seq <= to && taken == copies.end(); ++seq)
            taken = copies.find(static_cast<int32_t>(seq));
    }
    if (taken == copies.end()) return nullptr;
    from = taken->first;
    SignalMsgPtr msg = std::move(taken->second.msg);
    arrivals.erase(taken->second.arrival);
    copies.erase(taken);  // its charge goes back here
    return msg;
}

std::vector<std::string> OtherRoadCache::senders() {
    MutexLock lock(otherRoadMutex);
    std::vector<std::string> ids;
    for (const auto& sender : otherRoadCache) ids.push_back(sender.first);
    return ids;
}

std::map<int32_t, std::string> OtherRoadCache::contentsOf(const std::string& senderId) {
    MutexLock lock(otherRoadMutex);
    std::map<int32_t, std::string> contents;
    const auto sender = otherRoadCache.find(senderId);
    if (sender == otherRoadCache.end()) return contents;
    for (const auto& copy : sender->second.copies) contents[copy.first] = copy.second.msg->content;
    return contents;
}

size_t OtherRoadCache::senderCount() {
    MutexLock lock(otherRoadMutex);
    return otherRoadCache.size();
}

void OtherRoadCache::clear() {
    SenderMap dropped;  // destroyed after the lock
    MutexLock lock(otherRoadMutex);
    dropped.swap(otherRoadCache);
    recency.clear();
    arrivals.clear();
}

}  // namespace kiv
