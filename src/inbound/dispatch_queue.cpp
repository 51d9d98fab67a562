#include "inbound/dispatch_queue.h"

#include <iterator>

namespace kiv {

void DispatchQueue::charge(SignalMsg& record) {
    record.charge = BudgetCharge(queuedBytes, record.content.size() + budget::kRecordOverheadBytes);
}

void DispatchQueue::append(SignalMsgPtr record) {
    charge(*record);
    {
        MutexLock lock(dispatchMutex);
        dispatchQueue.push_back(std::move(record));
    }
    dispatchSemaphore.release();
}

void DispatchQueue::appendAll(SignalMsgQueue& records) {
    if (records.empty()) return;
    const int count = static_cast<int>(records.size());
    for (SignalMsgPtr& record : records) charge(*record);
    {
        MutexLock lock(dispatchMutex);
        for (SignalMsgPtr& record : records) dispatchQueue.push_back(std::move(record));
    }
    records.clear();
    dispatchSemaphore.release(count);
}

void DispatchQueue::putInFront(SignalMsgQueue records) {
    for (SignalMsgPtr& record : records) charge(*record);
    MutexLock lock(dispatchMutex);
    midQueue = std::move(records);
    dispatchQueue.insert(dispatchQueue.begin(), std::make_move_iterator(midQueue.begin()),
                         std::make_move_iterator(midQueue.end()));
    midQueue.clear();
}

SignalMsgPtr DispatchQueue::takeFront() {
    MutexLock lock(dispatchMutex);
    if (dispatchQueue.empty()) return nullptr;
    SignalMsgPtr record = std::move(dispatchQueue.front());
    dispatchQueue.pop_front();
    return record;
}

void DispatchQueue::clear() {
    SignalMsgQueue mid;
    SignalMsgQueue queued;
    {
        MutexLock lock(dispatchMutex);
        mid.swap(midQueue);
        queued.swap(dispatchQueue);
    }
    // Destroyed outside the lock, front to back, the mid records first.
    while (!mid.empty()) mid.pop_front();
    while (!queued.empty()) queued.pop_front();
}

size_t DispatchQueue::size() {
    MutexLock lock(dispatchMutex);
    return dispatchQueue.size();
}

}  // namespace kiv
