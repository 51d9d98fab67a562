// The gaps that neither road filled, and the senders gone quiet, to be
// asked of the service's history: coalesced into one query of a time range,
// at most one each few seconds.
#ifndef KIV_ORDERING_GAP_QUERIES_H
#define KIV_ORDERING_GAP_QUERIES_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "core/memory_budget.h"

namespace kiv {

// Ordering worker only.
class GapQueries {
public:
    // A gap is asked for once it was given up this long ago (tick count):
    // a late copy on either road, or the other road's copy handed on when
    // its twin does not follow, still fills it in that time.
    static constexpr uint32_t kSettleMs = 1000;
    // At most one query this often: the service answers each with every
    // signal of the room in its time range.
    static constexpr uint32_t kIntervalMs = 5000;
    // A number the history does not hold after this many queries is given up.
    static constexpr int kAttempts = 2;
    // The range starts this long before the last signal time seen when the
    // sender's last number was handed on, for the spread of the senders'
    // time stamps, and ends this long after the last signal time seen when
    // the gap was given up.
    static constexpr int64_t kMarginMs = 1000;
    // A gap wider than this is a sender that started its numbers afresh,
    // not signals lost: it is not asked for.
    static constexpr int32_t kWidestGap = 1000;
    // A sender's last signals lost on both roads show in no later number of
    // its own: once it was not heard from this long, the history is asked
    // from its last signal time up to the service's time now.
    static constexpr uint32_t kQuietMs = 3000;
    // How often the senders are looked over for one gone quiet.
    static constexpr uint32_t kQuietLookMs = 250;

    explicit GapQueries(size_t budgetNumbers = budget::kPendingGapNumberBudget)
        : budgetNumbers(budgetNumbers) {}

    // The numbers from..to (from <= to, serial order) of sender were
    // given up; startTime and stopTime are signal times as described above.
    // Past the budget the numbers given up longest ago go first.
    void add(const std::string& sender, int32_t from, int32_t to, int64_t startTime,
             int64_t stopTime, uint32_t now);
    // The signal times from startTime to stopTime are to be asked for as a
    // whole, with no number known: what a sender first heard from sent
    // before. Ranges added before the query is made join into one.
    void addRange(int64_t startTime, int64_t stopTime, uint32_t now);

    // True when the interval since the last query has passed at now.
    bool mayAsk(uint32_t now) const { return !queried || now - lastQueryAt >= kIntervalMs; }
    // True when a query is due at now for the numbers given up or a range.
    bool due(uint32_t now) const;
    // True when the senders are to be looked over for one gone quiet at
    // now; the look is noted.
    bool quietLookDue(uint32_t now);
    // Whether a query reached the service's time now, and the tick count up
    // to which the senders heard from are then covered by it.
    bool quietCovered() const { return coveredQuiet; }
    uint32_t quietCoveredUntil() const { return coveredUntil; }
    // The time range of the due query.
    int64_t startTime() const;
    int64_t stopTime() const;

    // True when there is a number or a range to ask for.
    bool asks() const { return !pending.empty() || rangePending; }

    // True when key names a number asked for; it is no longer asked for.
    bool take(const std::string& key);

    // A query of what is to be asked is made at now. It takes several
    // cycles when its reply has several pages: the numbers given up and the
    // ranges added meanwhile are not in it, and wait for the next.
    void asking(uint32_t now);
    // After that query, at now: every number in it was asked once more;
    // those asked kAttempts times are given up, and so is its range once
    // answered or asked that often, unless it grew meanwhile. A query that
    // reached the service's time now covers the senders heard from until
    // it was made.
    void asked(uint32_t now, bool answered, bool reachedNow);
    // A query that reached the service's time now (the area query after an
    // outage) was made at now: it covers the senders heard from up to
    // kMarginMs before it, for the spread of their time stamps.
    void coveredAt(uint32_t now);

    size_t size() const { return pending.size(); }

    // Forgets every number and query.
    void clear();

private:
    struct Number {
        int64_t startTime;
        int64_t stopTime;
        uint32_t addedAt;  // tick count
        uint64_t order;    // the order of adding, for the budget
        int attempts;
    };

    using Pending = std::map<std::string, Number>;
    void erase(Pending::iterator number);

    const size_t budgetNumbers;
    Pending pending;                          // by signal key
    std::map<uint64_t, Pending::iterator> byOrder;  // the same, by the order of adding
    uint64_t added = 0;
    bool queried = false;
    uint32_t lastQueryAt = 0;  // tick count, valid once queried
    bool looked = false;
    uint32_t lastLookAt = 0;  // tick count, valid once looked
    bool coveredQuiet = false;
    uint32_t coveredUntil = 0;  // tick count, valid once coveredQuiet
    // The range to ask for, valid while rangePending.
    bool rangePending = false;
    int64_t rangeStart = 0;
    int64_t rangeStop = 0;
    uint32_t rangeAddedAt = 0;  // tick count, when the range began
    int rangeAttempts = 0;
    // The query in flight: the numbers added before it (by order), whether
    // the range was in it and grew since, and when it was made.
    uint64_t askedBelow = 0;
    bool rangeAsked = false;
    bool rangeGrew = false;
    uint32_t askingAt = 0;  // tick count
};

}  // namespace kiv

#endif
