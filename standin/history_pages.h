// Page replies built from the stored history, the way the service answers
// both queries: {"code":200,"data":{"list":[...]}} with one JSON string per
// stored signal text.
#ifndef KIV_STANDIN_HISTORY_PAGES_H
#define KIV_STANDIN_HISTORY_PAGES_H

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "standin/nullable_text.h"

namespace standin {

struct HistoryEntry {
    NullableText text;  // A null text is listed as JSON null.
    std::int64_t time = 0;
};

struct PageRequest {
    std::int32_t pageNum = 0;   // 1-based; 0 or less is an empty page.
    std::int32_t pageSize = 0;  // 0 or less is an empty page.
    // Entries before this time are not part of the query at all; the
    // default selects every entry (the mid query).
    std::int64_t startTime = std::numeric_limits<std::int64_t>::min();
};

std::string buildHistoryPage(const std::vector<HistoryEntry>& history,
                             const PageRequest& request);

}  // namespace standin

#endif  // KIV_STANDIN_HISTORY_PAGES_H
