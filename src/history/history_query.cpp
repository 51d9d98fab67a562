#include "history/history_query.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <new>
#include <unordered_set>
#include <vector>

#include "base/kiv_log.h"
#include "core/json_codec.h"
#include "core/memory_budget.h"
#include "core/recv_queue.h"
#include "core/server_time.h"
#include "core/signal_config.h"
#include "core/signal_keys.h"
#include "core/signal_text_limit.h"
#include "host/host_callbacks.h"
#include "service/signal_sdk.h"

namespace kiv {

// What differs between the kinds of query (mid, area, gap): the service
// call, the log texts, the result's budget and where paging may end.
struct HistoryQuery::QueryKind {
    std::function<bool(int32_t pageNum, char* buffer, int* length)> ask;
    const char* pageLine;
    const char* beforeLine;
    const char* afterLine;
    const char* dataSizeLine;
    const char* playbackLine;
    size_t resultBudgetBytes;  // what the collected pages may be charged
    // True when no later page is needed after this list; null: every page.
    std::function<bool(const Json::Value& list)> enough;
};

namespace {

// A zero-filled buffer of size bytes; false when it cannot be had.
bool allocateBuffer(std::vector<char>& buffer, int64_t size) {
    buffer = std::vector<char>();  // the old one goes first
    if (size <= 0 || size > INT_MAX) return false;
    try {
        buffer.assign(static_cast<size_t>(size), '\0');
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

// The reply is the text at the start of the buffer, up to its NUL or, when
// the service wrote none, the buffer's end.
std::string replyText(const std::vector<char>& buffer) {
    return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

// A received signal's key by the merge's rule: only a 32-bit "seq" makes one.
bool mergeKeyOf(const Json::Value& signal, std::string& sender, std::string& key) {
    const Json::Value& senderId = memberOf(signal, "suId");
    sender = senderId.isString() ? senderId.asString() : std::string();
    const Json::Value& seq = memberOf(signal, "seq");
    if (!seq.isInt()) return false;
    key = makeSignalKey(sender, seq.asInt());
    return true;
}

// Takes out of a page's list the elements whose text is over the size
// limit, each with its level-1 line, so that none is copied again.
void dropOversizedTexts(Json::Value& list) {
    for (Json::ArrayIndex i = list.size(); i-- > 0;) {
        const Json::Value& element = list[i];
        const char* begin = nullptr;
        const char* end = nullptr;
        if (!element.isString() || !element.getString(&begin, &end)) continue;
        if (signalTextFits(static_cast<size_t>(end - begin), "a history reply")) continue;
        Json::Value removed;
        list.removeIndex(i, &removed);
    }
}

// What a page's list is charged against the query's result budget: its
// texts as the records they become.
size_t chargeOf(const Json::Value& list) {
    size_t bytes = 0;
    for (const Json::Value& element : list) {
        const char* begin = nullptr;
        const char* end = nullptr;
        if (element.isString() && element.getString(&begin, &end))
            bytes += static_cast<size_t>(end - begin);
        bytes += budget::kRecordOverheadBytes;
    }
    return bytes;
}

// Raises the query's failure event with {"code": code} and logs it; returns code.
int reportFailure(const char* event, int code, const char* logText) {
    Json::Value payload(Json::objectValue);
    payload["code"] = code;
    const std::string text = toJsonText(payload);
    raiseEvent(event, text);
    KIV_LOG(kLogInfo, logText << text);
    return code;
}

}  // namespace

int HistoryQuery::getMidMsg(std::string& out) {
    MidQueryRequest request{0, kPageSize, nullptr};
    const std::string scope = config.queryScope.str();
    request.scope = scope.c_str();
    const QueryKind kind{[&request](int32_t pageNum, char* buffer, int* length) {
                        request.pageNum = pageNum;
                        return Signal_QuerySignalling(&request, buffer, length);
                    },
                    "getMidMsg::QuerySignalling=>pageNum=", "Before QuerySignaling len is ",
                    "After QuerySignaling len is ", "QuerySignalling data size is ",
                    "getMidMsg:::Playback size is ", budget::kMidResultBudgetBytes, nullptr};
    Json::Value pages;
    const bool failed = runQuery(kind, pages) != 0;
    out = pages.empty() ? "[]" : toJsonText(pages);
    if (!failed) return 0;
    return reportFailure("checkMidMsgCallback", kMidFailed, "getMidMsg failed. checkMidMsgCallback.");
}

int64_t HistoryQuery::lastSignalTime() const { return serverTime.lastSignalTime(); }

int HistoryQuery::runAreaQuery(std::string* out, SignalMsgQueue heldBack, int64_t startTime) {
    KIV_LOG(kLogInfo, "getAreaMsg::Start request areamsg.");
    const std::string scope = config.queryScope.str();
    RangeQueryRequest request{scope.c_str(), 0, kPageSize, 0, startTime, 0};
    const QueryKind kind{[&request](int32_t pageNum, char* buffer, int* length) {
                        request.pageNum = pageNum;
                        return Signal_RangeQuerySignalling(&request, buffer, length);
                    },
                    "getAreaMsg::::RangeQuerySignalling=>pageNum=",
                    "Before ::RangeQuerySignalling len is ", "After ::RangeQuerySignalling len is ",
                    "::RangeQuerySignalling data size is ", "getAreaMsg:::Playback size is ",
                    budget::kAreaResultBudgetBytes, nullptr};
    Json::Value pages;
    const bool failed = runQuery(kind, pages) != 0;
    // The ordering worker has no use for the text: a large result is not
    // copied once more for it.
    if (out != nullptr) *out = pages.empty() ? "[]" : toJsonText(pages);
    if (failed) {
        // What the worker held back before the query is not lost: it goes
        // back ahead of what arrived meanwhile.
        recvQueue.putInFront(std::move(heldBack));
        return reportFailure("checkAreaMsgCallback", kAreaFailed,
                             "getAreaMsg failed. checkAreaMsgCallback.");
    }
    mergeAreaResult(pages, std::move(heldBack));
    return 0;
}

// The paging loop of the mid and area queries; non-zero when the query
// failed. pages gets each page's list, also those collected before a
// failure.
int HistoryQuery::runQuery(const QueryKind& kind, Json::Value& pages) {
    std::vector<char> buffer;
    if (!allocateBuffer(buffer, kFirstBufferSize)) return 0;
    PageTally tally;
    PageResult result = PageResult::noList;
    for (int32_t pageNum = 1; pageNum < INT32_MAX; ++pageNum) {
        Json::Value list;
        result = askPage(kind, pageNum, buffer, tally, list);
        if (result == PageResult::list || result == PageResult::lastList)
            pages.append(std::move(list));
        if (result != PageResult::list && result != PageResult::noList) break;
    }
    KIV_LOG(kLogInfo, kind.playbackLine << pages.size());
    return result == PageResult::failed ? 1 : 0;
}

// One page of a query: asked, with the buffer grown once when the service
// says it needs more, parsed, and its list checked against the result's
// budget and the kind's end.
HistoryQuery::PageResult HistoryQuery::askPage(const QueryKind& kind, int32_t pageNum,
                                               std::vector<char>& buffer, PageTally& tally,
                                               Json::Value& list) {
    int length = static_cast<int>(buffer.size());
    if (!kind.ask(pageNum, buffer.data(), &length)) {
        // A length that is not positive cannot be a size the reply needs.
        if (length <= 0) {
            KIV_LOG(kLogInfo, kind.pageLine << pageNum << ",request playback failed");
            return PageResult::failed;
        }
        if (static_cast<size_t>(length) > budget::kMaxReplyBufferBytes) {
            KIV_LOG(kLogError, kind.pageLine << pageNum << ",reply of " << length
                                             << " bytes over the ceiling of "
                                             << budget::kMaxReplyBufferBytes << ", query ends.");
            return PageResult::end;
        }
        const int64_t grown =
            std::min<int64_t>(int64_t{length} * 2, int64_t{budget::kMaxReplyBufferBytes});
        KIV_LOG(kLogInfo, kind.beforeLine << grown);
        if (!allocateBuffer(buffer, grown)) {
            KIV_LOG(kLogError, "malloc failed.len is " << grown);
            return PageResult::end;
        }
        length = static_cast<int>(buffer.size());
        const bool answered = kind.ask(pageNum, buffer.data(), &length);
        KIV_LOG(kLogInfo, kind.afterLine << length);
        if (!answered) {
            KIV_LOG(kLogInfo, kind.pageLine << pageNum << ",request playback failed");
            return PageResult::failed;
        }
    }
    KIV_LOG(kLogInfo, kind.pageLine << pageNum);
    const std::string reply = replyText(buffer);
    Json::Value page;
    if (parseJsonText(reply, page, true) != 0) {
        KIV_LOG(kLogError, reply);
        return PageResult::failed;
    }
    if (!memberOf(memberOf(page, "data"), "list").isArray()) {
        if (++tally.pagesWithoutList < kMaxPagesWithoutList) return PageResult::noList;
        KIV_LOG(kLogError, kind.pageLine << pageNum << ",no list in " << tally.pagesWithoutList
                                         << " pages in a row, query ends.");
        return PageResult::end;
    }
    tally.pagesWithoutList = 0;
    list = std::move(page["data"]["list"]);
    KIV_LOG(kLogInfo, kind.dataSizeLine << list.size());
    if (list.empty()) return PageResult::end;
    const Json::ArrayIndex listSize = list.size();
    dropOversizedTexts(list);
    tally.collected += chargeOf(list);
    if (tally.collected > kind.resultBudgetBytes) {
        KIV_LOG(kLogError, kind.pageLine << pageNum << ",result over its budget of "
                                         << kind.resultBudgetBytes << " bytes, query ends.");
        return PageResult::end;
    }
    const bool enough = kind.enough && kind.enough(list);
    if (listSize < static_cast<Json::ArrayIndex>(kPageSize) || enough) return PageResult::lastList;
    return PageResult::list;
}

// The result goes first, in page and list order, without the user's own
// signals; then the held-back signals and those that arrived during the
// query, except those the result holds. Parsing happens outside the intake
// lock, so the service road waits only for the two splices.
void HistoryQuery::mergeAreaResult(Json::Value& pages, SignalMsgQueue heldBack,
                                   const KeySink& found) {
    JsonReader reader;  // a flood may have queued many signals
    const std::string ownUserId = config.ownUserId.str();
    SignalMsgQueue merged;
    std::unordered_set<std::string> resultKeys;
    const Json::ArrayIndex pageCount = pages.isArray() ? pages.size() : 0;
    for (Json::ArrayIndex p = 0; p < pageCount; ++p) {
        // Each page goes once it is made into records, so that the result is
        // not held twice over.
        const Json::Value page = std::move(pages[p]);
        if (!page.isArray()) continue;
        for (Json::ArrayIndex e = 0; e < page.size(); ++e) {
            const Json::Value& element = page[e];
            if (!element.isString()) continue;
            const std::string text = element.asString();
            Json::Value signal;
            std::string sender;
            std::string key;
            if (reader.parse(text, signal, false) == 0) {
                int64_t time = 0;
                if (p + 1 == pageCount && e + 1 == page.size() &&
                    readSignalTime(memberOf(signal, "t"), time))
                    serverTime.raise(time);
                if (!mergeKeyOf(signal, sender, key)) key.clear();
                if (memberOf(signal, "suId").isString() && sender == ownUserId) continue;
            }
            SignalMsgPtr record(new SignalMsg());
            record->msgType = "custom";
            record->content = text;
            record->signalKey = key;
            record->recovered = true;
            merged.push_back(std::move(record));
            if (found) found(key);
            resultKeys.insert(key);
        }
    }
    SignalMsgQueue waiting = std::move(heldBack);
    for (SignalMsgPtr& arrived : recvQueue.takeAll()) waiting.push_back(std::move(arrived));
    SignalMsgQueue notInResult;
    for (SignalMsgPtr& record : waiting) {
        Json::Value signal;
        std::string sender;
        std::string key;
        if (reader.parse(record->content, signal, false) == 0 &&
            mergeKeyOf(signal, sender, key) && resultKeys.count(key) != 0)
            continue;  // the result's copy takes its place
        notInResult.push_back(std::move(record));
    }
    // Past the held budget the waiting signals give way to the result.
    recvQueue.putInFront(std::move(merged), std::move(notInResult));
}

void HistoryQuery::startGapMsg(int64_t startTime, int64_t stopTime) {
    KIV_LOG(kLogInfo, "getGapMsg::Start request gap msg from " << startTime << " to " << stopTime
                                                               << ".");
    gap.running = true;
    gap.scope = config.queryScope.str();
    gap.startTime = startTime;
    gap.stopTime = stopTime;
    gap.pageNum = 0;
    gap.pagesMerged = 0;
    gap.tally = PageTally();
}

HistoryQuery::QueryKind HistoryQuery::gapKind() {
    QueryKind kind{[this](int32_t pageNum, char* buffer, int* length) {
                       RangeQueryRequest request{gap.scope.c_str(), pageNum, kPageSize, 0,
                                                 gap.startTime, 0};
                       return Signal_RangeQuerySignalling(&request, buffer, length);
                   },
                   "getGapMsg::RangeQuerySignalling=>pageNum=", "Before ::RangeQuerySignalling len is ",
                   "After ::RangeQuerySignalling len is ", "::RangeQuerySignalling data size is ",
                   "getGapMsg:::Playback size is ", budget::kAreaResultBudgetBytes, nullptr};
    const int64_t stopTime = gap.stopTime;
    kind.enough = [stopTime](const Json::Value& list) {
        int64_t time = 0;
        Json::Value last;
        return !list.empty() && list[list.size() - 1].isString() &&
               parseJsonText(list[list.size() - 1].asString(), last, false) == 0 &&
               readSignalTime(memberOf(last, "t"), time) && time > stopTime;
    };
    return kind;
}

// The buffer is kept from page to page and freed when the query ends.
HistoryQuery::GapStep HistoryQuery::nextGapPage(const KeySink& found) {
    if (!gap.running) return GapStep::failed;
    if (gap.buffer.empty() && !allocateBuffer(gap.buffer, kFirstBufferSize)) {
        gap = GapPaging();
        return GapStep::answered;  // as the other queries do: an empty result
    }
    const QueryKind kind = gapKind();
    Json::Value list;
    const PageResult result = askPage(kind, ++gap.pageNum, gap.buffer, gap.tally, list);
    if (result == PageResult::list || result == PageResult::lastList) {
        Json::Value pages(Json::arrayValue);
        pages.append(std::move(list));
        mergeAreaResult(pages, SignalMsgQueue(), found);
        ++gap.pagesMerged;
    }
    const bool more = (result == PageResult::list || result == PageResult::noList) &&
                      gap.pageNum < INT32_MAX - 1;
    if (more) return GapStep::morePages;
    KIV_LOG(kLogInfo, kind.playbackLine << gap.pagesMerged);
    gap = GapPaging();
    return result == PageResult::failed ? GapStep::failed : GapStep::answered;
}

}  // namespace kiv
