#include "standin/nats/room_service.h"

#include "standin/history_pages.h"
#include "standin/json_text.h"
#include "standin/nats/signal_mapping.h"
#include "standin/query_buffer.h"

namespace natsroom {

bool RoomService::query(const PageQuery& query, char* buffer, int* length) {
    if (!buffer || !length) return standin::failPage(length);
    std::shared_ptr<BrokerSession> current;
    std::string room;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        current = session_;
        room = roomId_;
    }
    // The scope is the room: no other room's history is answered.
    if (!current || !current->connected() || !query.scope || room != query.scope)
        return standin::failPage(length);
    std::vector<StoredMessage> stored;
    const std::optional<std::int64_t> start =
        query.area ? std::optional<std::int64_t>(query.startTime) : std::nullopt;
    if (!current->storedSignals(start, stored)) return standin::failPage(length);
    const std::vector<standin::HistoryEntry> listed = listedSignals(stored);
    standin::PageRequest request;
    request.pageNum = query.pageNum;
    request.pageSize = query.pageSize;
    if (query.area) request.startTime = query.startTime;
    const std::string reply = standin::buildHistoryPage(listed, request);
    if (!standin::writeReply(reply, buffer, length)) return false;
    Json::Value asked(Json::objectValue);
    asked["pageNum"] = query.pageNum;
    asked["startTime"] = static_cast<Json::Int64>(query.area ? query.startTime : 0);
    observe(query.area ? "areaReply" : "midReply", reply, standin::compactJson(asked));
    return true;
}

// What the broker lists, as the history lists it: each signal with its
// sender and time stamped. A stored message that is no signal (published by
// hand, or by an older version) is skipped, and the query goes on.
std::vector<standin::HistoryEntry> RoomService::listedSignals(
    const std::vector<StoredMessage>& stored) {
    std::string prefix;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (names_) prefix = names_->signals;
    }
    std::vector<standin::HistoryEntry> listed;
    listed.reserve(stored.size());
    std::size_t skipped = 0;
    for (const StoredMessage& message : stored) {
        const std::optional<std::string> sender = senderOf(message.subject.c_str(), prefix);
        const auto pushed = sender ? pushedSignal(*sender, message.data.data(),
                                                  message.data.size(), message.storedMs)
                                   : std::nullopt;
        if (pushed) {
            listed.push_back(standin::HistoryEntry{pushed->text, message.storedMs});
        } else {
            ++skipped;
        }
    }
    if (skipped > 0)
        drops_.dropped("a stored message that is no signal, skipped by a history query", skipped);
    return listed;
}

}  // namespace natsroom
