#include "ordering/ordering_state.h"

namespace kiv {
namespace {

// Ranges wider than this are found by walking the cache, narrower ones by
// probing each number: both give the smallest cached number in range.
constexpr int64_t kProbeRangeLimit = 30;

}  // namespace

void OrderingState::rememberKey(const std::string& key, int64_t time) {
    const auto entered = recvKeyMap.emplace(key, time);
    if (!entered.second) return;
    if (recvKeyTimes.empty() || time >= recvKeyTimes.back().first) {
        recvKeyTimes.emplace_back(time, entered.first);
    } else {
        recvKeysStampedBack.emplace(time, entered.first);
    }
}

void OrderingState::expireKeys(int64_t now, int64_t windowMs) {
    while (!recvKeyTimes.empty() && now - recvKeyTimes.front().first > windowMs) {
        recvKeyMap.erase(recvKeyTimes.front().second);
        recvKeyTimes.pop_front();
    }
    while (!recvKeysStampedBack.empty() && now - recvKeysStampedBack.begin()->first > windowMs) {
        recvKeyMap.erase(recvKeysStampedBack.begin()->second);
        recvKeysStampedBack.erase(recvKeysStampedBack.begin());
    }
}

void OrderingState::forgetKeys() {
    recvKeyTimes.clear();
    recvKeysStampedBack.clear();
    recvKeyMap.clear();
}

void OrderingState::cacheOtherRoadMsg(const std::string& senderId, int32_t seq,
                                      SignalMsgPtr msg) {
    std::lock_guard<std::mutex> lock(otherRoadMutex);
    std::map<int32_t, SignalMsgPtr>& cached = otherRoadCache[senderId];
    cached.emplace(seq, std::move(msg));  // a repeated number discards msg
    while (cached.size() > otherRoadCacheLimit) cached.erase(cached.begin());
}

SignalMsgPtr OrderingState::takeOtherRoadMsg(const std::string& senderId, int32_t& from,
                                             int32_t to) {
    std::lock_guard<std::mutex> lock(otherRoadMutex);
    const auto sender = otherRoadCache.find(senderId);
    if (sender == otherRoadCache.end()) return nullptr;
    std::map<int32_t, SignalMsgPtr>& cached = sender->second;
    auto taken = cached.end();
    if (static_cast<int64_t>(to) - from > kProbeRangeLimit) {
        taken = cached.lower_bound(from);
        if (taken != cached.end() && taken->first > to) taken = cached.end();
    } else {
        for (int64_t seq = from; seq <= to && taken == cached.end(); ++seq)
            taken = cached.find(static_cast<int32_t>(seq));
    }
    if (taken == cached.end()) return nullptr;
    from = taken->first;
    SignalMsgPtr msg = std::move(taken->second);
    cached.erase(taken);
    return msg;
}

}  // namespace kiv
