// What the room makes of the library's calls the stand-in reported.
#include "standin/room/observed_texts.h"
#include "standin/room/room_core.h"

namespace standin {
namespace room {

void RoomCore::localSend(const Observation& observation) {
    const auto request = receiptRequestOf(observation.text);
    if (!request) {
        return;
    }
    const auto receiver = participantIndex_.find(request->receiver);
    if (receiver == participantIndex_.end()) {
        return;
    }
    // The first send of an id opens its record; the library's resends
    // carry the same id.
    const auto known = localSendIndex_.emplace(request->receiptId, ledger_.localSends.size());
    if (known.second) {
        LocalSend record;
        record.receiptId = request->receiptId;
        record.receiver = request->receiver;
        record.firstSentAtMs = observation.at / 1000;
        ledger_.localSends.push_back(record);
        ++progress_.localSends;
    }
    const std::size_t index = known.first->second;
    ++ledger_.localSends[index].sends;
    // Nothing gets through an outage, and nothing new starts once sending stopped.
    if (outagesInProgress_ > 0 || sendingStopped_) {
        return;
    }
    const CopyPlan copies = planCopies(config_.service, config_.latencyMs, requestFaults_);
    for (const Micros delay : copies.delays) {
        schedule(EventType::requestReaches, observation.at + delay, index, receiver->second);
    }
}

void RoomCore::areaReply(const Observation& observation) {
    const auto page = areaPageOf(observation.text, observation.request);
    if (!page) {
        return;
    }
    std::vector<AreaQuery>& queries = ledger_.areaQueries;
    // The library pages through one query before it starts the next.
    const bool nextPage = page->pageNum > 1 && lastAreaPage_ == page->pageNum - 1 &&
                          !queries.empty() && queries.back().startTime == page->startTime;
    if (!nextPage) {
        AreaQuery query;
        query.atMs = observation.at / 1000;
        query.startTime = page->startTime;
        queries.push_back(query);
    }
    std::vector<std::string>& keys = queries.back().keys;
    keys.insert(keys.end(), page->keys.begin(), page->keys.end());
    lastAreaPage_ = page->pageNum;
}

}  // namespace room
}  // namespace standin
