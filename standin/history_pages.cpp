/*
 * Answers a page query in one forward walk over the history, without copying the matching entries
 * first, and wraps the result as compact JSON; a page out of range still gives a complete reply
 * with an empty list.
 */
#include "standin/history_pages.h"

#include <json/value.h>

#include "standin/json_text.h"

namespace standin {
namespace {

Json::Value pageList(const std::vector<HistoryEntry>& history, const PageRequest& request) {
    Json::Value list(Json::arrayValue);
    if (request.pageNum < 1 || request.pageSize < 1) {
        return list;
    }
    // 64-bit arithmetic: page numbers and sizes up to INT32_MAX do not overflow.
    const std::int64_t first = (static_cast<std::int64_t>(request.pageNum) - 1) * request.pageSize;
    const std::int64_t end = first + request.pageSize;
    // Counts entries that pass the time filter, not positions in history. Page 2 of size 3 has
    // first 3 and end 6: matches 0 to 2 are passed over, 3 to 5 listed.
    std::int64_t selected = 0;
    for (const HistoryEntry& entry : history) {
        if (entry.time < request.startTime) {
            continue;
        }
        if (selected >= first) {
            list.append(textValue(entry.text));
        }
        if (++selected >= end) {
            break;
        }
    }
    return list;
}

}  // namespace

std::string buildHistoryPage(const std::vector<HistoryEntry>& history,
                             const PageRequest& request) {
    Json::Value reply(Json::objectValue);
    reply["code"] = 200;
    reply["data"]["list"] = pageList(history, request);
    return compactJson(reply);
}

}  // namespace standin
