// The two queries of the service's stored history: the mid query fetched at
// start of work, and the area query that recovers what an outage lost.
#ifndef KIV_HISTORY_HISTORY_QUERY_H
#define KIV_HISTORY_HISTORY_QUERY_H

#include <json/json.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/signal_msg.h"

namespace kiv {

struct SignalConfig;
class ServerTime;
class RecvQueue;

class HistoryQuery {
public:
    HistoryQuery(const SignalConfig& config, ServerTime& serverTime, RecvQueue& recvQueue)
        : config(config), serverTime(serverTime), recvQueue(recvQueue) {}

    static constexpr int kMidFailed = 30;
    static constexpr int kAreaFailed = 31;
    static constexpr int kPageSize = 500;
    static constexpr int kFirstBufferSize = 614400;
    // Pages in a row that answer without a list before a query gives up
    // asking: a service that did so for ever would otherwise page for ever.
    static constexpr int kMaxPagesWithoutList = 10;

    // Pages through the scope's history; out is a JSON array holding each
    // page's list ("[]" when none). 0, or kMidFailed after raising
    // "checkMidMsgCallback". Dispatch worker.
    int getMidMsg(std::string& out);

    // Pages through the history from the last signal time on and puts the
    // result at the front of the intake queue, followed by heldBack and
    // what arrived meanwhile, less the signals the result holds. On failure
    // heldBack goes back to the front of the queue and kAreaFailed is
    // returned after raising "checkAreaMsgCallback". Ordering worker.
    int getAreaMsg(SignalMsgQueue heldBack) {
        return runAreaQuery(nullptr, std::move(heldBack), lastSignalTime());
    }

    // The same from startTime on: the last signal time before an outage in
    // which the other road's copies were handed on.
    int getAreaMsg(SignalMsgQueue heldBack, int64_t startTime) {
        return runAreaQuery(nullptr, std::move(heldBack), startTime);
    }

    // The same, and out gets the result as getMidMsg's does.
    int getAreaMsg(std::string& out, SignalMsgQueue heldBack) {
        return runAreaQuery(&out, std::move(heldBack), lastSignalTime());
    }

    // Asks the history from startTime on for the signals of gaps that
    // neither road filled, one page a call of nextGapPage, so that the
    // worker orders what comes between pages: each page is merged as
    // getAreaMsg merges its result (with nothing held back), after telling
    // found the key of each signal in it; paging ends at a page whose last
    // signal is later than stopTime. A failed query raises no event: the
    // host did not ask for it. Ordering worker.
    using KeySink = std::function<void(const std::string& key)>;
    enum class GapStep { morePages, answered, failed };
    void startGapMsg(int64_t startTime, int64_t stopTime);
    GapStep nextGapPage(const KeySink& found);
    bool gapQueryRunning() const { return gap.running; }
    // Ends the gap query in flight, if any, unanswered, and frees its
    // reply buffer: an area query replaces it.
    void abandonGapMsg() { gap = GapPaging(); }

    int64_t lastSignalTime() const;

private:
    struct QueryKind;
    // What paging met so far: the pages in a row without a list, and what
    // the lists collected are charged against the result's budget.
    struct PageTally {
        int pagesWithoutList = 0;
        size_t collected = 0;
    };
    // One page asked: a list that more may follow, the last list, none but
    // more may follow, none and paging ends, or the query failed.
    enum class PageResult { list, lastList, noList, end, failed };
    int runAreaQuery(std::string* out, SignalMsgQueue heldBack, int64_t startTime);
    int runQuery(const QueryKind& kind, Json::Value& pages);
    PageResult askPage(const QueryKind& kind, int32_t pageNum, std::vector<char>& buffer,
                       PageTally& tally, Json::Value& list);
    QueryKind gapKind();
    void mergeAreaResult(Json::Value& pages, SignalMsgQueue heldBack,
                         const KeySink& found = nullptr);

    const SignalConfig& config;
    ServerTime& serverTime;
    RecvQueue& recvQueue;
    // The gap query in flight. Ordering worker only.
    struct GapPaging {
        bool running = false;
        std::string scope;
        int64_t startTime = 0;
        int64_t stopTime = 0;
        int32_t pageNum = 0;
        int pagesMerged = 0;
        PageTally tally;
        std::vector<char> buffer;
    } gap;
};

}  // namespace kiv

#endif
