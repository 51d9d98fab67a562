// Reading what the stand-in's observer reports: the library's sends and the
// area query pages it was answered with. Anything that is not in the
// expected form reads as nothing.
#ifndef KIV_STANDIN_ROOM_OBSERVED_TEXTS_H
#define KIV_STANDIN_ROOM_OBSERVED_TEXTS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace standin {
namespace room {

// A send of the local user that asks one receiver for a receipt.
struct ReceiptRequest {
    std::string receiptId;
    std::string receiver;
};

// sendEvent: the observer's {"body", "base", "sendMode"} text. A send with
// exactly one receiver and a receipt id text in its first action; the
// library's own receipts (stype 5012), which carry the id they answer in
// the same place, are not requests.
std::optional<ReceiptRequest> receiptRequestOf(const std::string& sendEvent);

// One page of an area query's reply: the keys of the signals it lists.
struct AreaPage {
    int pageNum = 0;
    std::int64_t startTime = 0;
    std::vector<std::string> keys;
};

// reply: the page reply text; request: the observer's {"pageNum", "startTime"}.
// Entries that are not signal texts with a sender and a number are skipped.
std::optional<AreaPage> areaPageOf(const std::string& reply, const std::string& request);

}  // namespace room
}  // namespace standin

#endif  // KIV_STANDIN_ROOM_OBSERVED_TEXTS_H
