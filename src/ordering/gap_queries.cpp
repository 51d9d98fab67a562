/*
 * Collects missing sequence numbers and one merged time range until a history query can ask for
 * them. The caller checks due, calls asking as the query is made and asked when it has ended; take
 * removes a number that has turned up. pending and byOrder describe the same numbers and must
 * change together.
 */
#include "ordering/gap_queries.h"

#include <algorithm>
#include <iterator>

#include "core/server_time.h"
#include "core/signal_keys.h"

namespace kiv {

void GapQueries::add(const std::string& sender, int32_t from, int32_t to, int64_t startTime,
                     int64_t stopTime, uint32_t now) {
    // Unsigned subtraction carries the gap over the sign change: from 2147483647 to -2147483648
    // has width 1, which is two numbers.
    const int64_t width = static_cast<int64_t>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from));
    if (width < 0 || width >= kWidestGap) return;
    for (int64_t step = 0; step <= width; ++step) {
        const int32_t seq = static_cast<int32_t>(static_cast<uint32_t>(from) + static_cast<uint32_t>(step));
        // A number already waiting keeps its first times and attempts.
        const auto entered =
            pending.emplace(makeSignalKey(sender, seq), Number{startTime, stopTime, now, added, 0});
        if (entered.second) byOrder.emplace(added++, entered.first);
    }
    while (pending.size() > budgetNumbers) erase(byOrder.begin()->second);
}

void GapQueries::addRange(int64_t startTime, int64_t stopTime, uint32_t now) {
    if (!rangePending) {
        rangePending = true;
        rangeStart = startTime;
        rangeStop = stopTime;
        rangeAddedAt = now;
        rangeAttempts = 0;
        return;
    }
    // Tested before the range is widened: the query under way covers only the old span, so its
    // answer must not close the new one.
    if (rangeAsked && (startTime < rangeStart || stopTime > rangeStop)) rangeGrew = true;
    rangeStart = std::min(rangeStart, startTime);
    rangeStop = std::max(rangeStop, stopTime);
}

void GapQueries::erase(Pending::iterator number) {
    byOrder.erase(number->second.order);
    pending.erase(number);
}

bool GapQueries::due(uint32_t now) const {
    if (!asks() || !mayAsk(now)) return false;
    if (rangePending && now - rangeAddedAt >= kSettleMs) return true;
    return std::any_of(pending.begin(), pending.end(),
                       [now](const auto& number) { return now - number.second.addedAt >= kSettleMs; });
}

// A true result also restarts the interval, so call it only when the look will be made.
bool GapQueries::quietLookDue(uint32_t now) {
    if (looked && now - lastLookAt < kQuietLookMs) return false;
    looked = true;
    lastLookAt = now;
    return true;
}

void GapQueries::coveredAt(uint32_t now) {
    coveredQuiet = true;
    coveredUntil = now - static_cast<uint32_t>(kMarginMs);
}

// Means something only while a number or a range is waiting.
int64_t GapQueries::startTime() const {
    int64_t start = rangePending ? rangeStart : INT64_MAX;
    for (const auto& number : pending) start = std::min(start, number.second.startTime);
    return std::max<int64_t>(0, start - kMarginMs);
}

int64_t GapQueries::stopTime() const {
    int64_t stop = rangePending ? rangeStop : INT64_MIN;
    for (const auto& number : pending) stop = std::max(stop, number.second.stopTime);
    return addToSignalTime(stop, kMarginMs);
}

// added keeps counting, so a query made before the clear cannot use up attempts of numbers added
// after it.
void GapQueries::clear() {
    pending.clear();
    byOrder.clear();
    queried = false;
    looked = false;
    coveredQuiet = false;
    rangePending = false;
    rangeAsked = false;
}

bool GapQueries::take(const std::string& key) {
    const auto number = pending.find(key);
    if (number == pending.end()) return false;
    erase(number);
    return true;
}

void GapQueries::asking(uint32_t now) {
    askedBelow = added;
    rangeAsked = rangePending;
    rangeGrew = false;
    askingAt = now;
}

void GapQueries::asked(uint32_t now, bool answered, bool reachedNow) {
    queried = true;
    lastQueryAt = now;
    // Coverage counts from when the query was made, not from when its answer came.
    if (reachedNow) coveredAt(askingAt);
    // An answer closes the range at once; a failure only uses up an attempt.
    if (rangeAsked && !rangeGrew && (answered || ++rangeAttempts >= kAttempts)) rangePending = false;
    rangeAsked = false;
    for (auto it = pending.begin(); it != pending.end();) {
        // The iterator moves on first, because erase invalidates the one it is given.
        const auto number = it++;
        if (number->second.order >= askedBelow) continue;  // given up after the query was made
        if (++number->second.attempts >= kAttempts) erase(number);
    }
}

}  // namespace kiv
