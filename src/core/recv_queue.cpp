#include "core/recv_queue.h"

#include <iterator>

#include "platform/platform.h"

namespace kiv {

void RecvQueue::append(SignalMsgPtr record) {
    charge(*record);
    SignalMsgQueue droppedRecords;  // destroyed after the lock
    std::lock_guard<std::mutex> lock(recvQueueMutex);
    recvQueue.push_back(std::move(record));
    dropOldest(recvQueue, droppedRecords);
}

SignalMsgQueue RecvQueue::takeAll() {
    SignalMsgQueue taken;
    std::lock_guard<std::mutex> lock(recvQueueMutex);
    taken.swap(recvQueue);
    return taken;
}

void RecvQueue::putInFront(SignalMsgQueue records) {
    putInFront(std::move(records), SignalMsgQueue());
}

void RecvQueue::putInFront(SignalMsgQueue kept, SignalMsgQueue waiting) {
    for (SignalMsgPtr& record : kept) charge(*record);
    for (SignalMsgPtr& record : waiting) charge(*record);
    SignalMsgQueue droppedRecords;
    std::lock_guard<std::mutex> lock(recvQueueMutex);
    dropOldest(waiting, droppedRecords);
    recvQueue.insert(recvQueue.begin(), std::make_move_iterator(waiting.begin()),
                     std::make_move_iterator(waiting.end()));
    recvQueue.insert(recvQueue.begin(), std::make_move_iterator(kept.begin()),
                     std::make_move_iterator(kept.end()));
    dropOldest(recvQueue, droppedRecords);
}

void RecvQueue::charge(SignalMsg& record) {
    if (!record.charge.charged()) record.charge = BudgetCharge(held, chargeOf(record));
}

void RecvQueue::dropOldest(SignalMsgQueue& from, SignalMsgQueue& droppedRecords) {
    const size_t before = droppedRecords.size();
    uint64_t droppedBytes = 0;
    while (held.load() > budgetBytes && !from.empty()) {
        droppedBytes += from.front()->charge.chargedBytes();
        from.front()->charge.release();
        droppedRecords.push_back(std::move(from.front()));
        from.pop_front();
    }
    if (droppedRecords.size() > before)
        droppedTally.add(droppedRecords.size() - before, droppedBytes, platform::tickCountMs());
}

void RecvQueue::clear() {
    SignalMsgQueue dropped = takeAll();  // destroyed outside the lock
}

size_t RecvQueue::size() {
    std::lock_guard<std::mutex> lock(recvQueueMutex);
    return recvQueue.size();
}

}  // namespace kiv
