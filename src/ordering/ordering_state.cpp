/*
 * Keeps each key in one map and refers to it from one of two time indexes: a queue for keys
 * entered in time order, a sorted multimap for those stamped earlier than the queue's newest.
 * Expiry and the budget both take from the fronts of these. The indexes hold map iterators, which
 * stay valid while other keys come and go, so a key must leave the map and its index together.
 */
#include "ordering/ordering_state.h"

#include "platform/platform.h"

namespace kiv {
bool OrderingState::enterKey(const std::string& key, int64_t time) {
    const auto entered = recvKeyMap.try_emplace(key, time);
    if (!entered.second) return false;
    // With 100 at the back, a key stamped 100 joins the queue and one stamped 90 goes aside, which
    // keeps the queue sorted.
    if (recvKeyTimes.empty() || time >= recvKeyTimes.back().first) {
        recvKeyTimes.emplace_back(time, entered.first);
    } else {
        recvKeysStampedBack.emplace(time, entered.first);
    }
    windowBytes += keyCharge(key);
    uint64_t forgotten = 0;
    // The key just entered is the last to go: it is never the only one
    // over a budget that holds at least one key.
    while (windowBytes > keyWindowBudgetBytes && recvKeyMap.size() > 1) {
        forgetOldestKey();
        ++forgotten;
    }
    if (forgotten != 0) forgottenTally.add(forgotten, 0, platform::tickCountMs());
    return true;
}

void OrderingState::forgetOldestKey() {
    // Each front is the earliest of its index, so comparing the two finds the oldest key; a tie
    // goes to the queue.
    const bool fromQueue =
        recvKeysStampedBack.empty() ||
        (!recvKeyTimes.empty() && recvKeyTimes.front().first <= recvKeysStampedBack.begin()->first);
    if (fromQueue) {
        forget(recvKeyTimes.front().second);
        recvKeyTimes.pop_front();
    } else {
        forget(recvKeysStampedBack.begin()->second);
        recvKeysStampedBack.erase(recvKeysStampedBack.begin());
    }
}

void OrderingState::forget(KeyWindow::iterator key) {
    // The charge is taken off first, as erasing destroys the key's text.
    windowBytes -= keyCharge(key->first);
    recvKeyMap.erase(key);
}

void OrderingState::expireKeys(int64_t now, int64_t windowMs) {
    // The first key young enough ends the loop, as those behind it are no older. With a window of
    // 1000, a key stamped 500 stays at 1500 and goes at 1501.
    while (!recvKeyTimes.empty() && now - recvKeyTimes.front().first > windowMs) {
        forget(recvKeyTimes.front().second);
        recvKeyTimes.pop_front();
    }
    while (!recvKeysStampedBack.empty() && now - recvKeysStampedBack.begin()->first > windowMs) {
        forget(recvKeysStampedBack.begin()->second);
        recvKeysStampedBack.erase(recvKeysStampedBack.begin());
    }
}

void OrderingState::delayKeys(int64_t byMs) {
    if (byMs <= 0) return;
    for (auto& entry : recvKeyTimes) {
        entry.first += byMs;
        entry.second->second += byMs;
    }
    // One constant added to every time keeps both indexes in their order.
    std::multimap<int64_t, KeyWindow::iterator> stampedBack;
    for (const auto& entry : recvKeysStampedBack) {
        entry.second->second += byMs;
        stampedBack.emplace_hint(stampedBack.end(), entry.first + byMs, entry.second);
    }
    recvKeysStampedBack.swap(stampedBack);
}

void OrderingState::forgetKeys() {
    recvKeyTimes.clear();
    recvKeysStampedBack.clear();
    recvKeyMap.clear();
    windowBytes = 0;
}

}  // namespace kiv
