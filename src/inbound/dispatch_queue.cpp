/*
 * Carries records from the threads that queue them to one worker, and takes the delivered ones
 * back. A record is charged, moved in under dispatchMutex, and the worker is notified after
 * unlocking if workerAsleep was set. The worker swaps the whole queue out and hands finished
 * records back through delivered, where they wait to be destroyed.
 */
#include "inbound/dispatch_queue.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

namespace kiv {

void DispatchQueue::charge(SignalMsg& record) {
    // The fixed overhead makes a record with empty content count too.
    record.charge = BudgetCharge(queuedBytes, record.content.size() + budget::kRecordOverheadBytes);
}

void DispatchQueue::append(SignalMsgPtr record) {
    // Charged while this thread alone holds the record: once queued, the worker may take it at any
    // moment.
    charge(*record);
    bool asleep = false;
    {
        MutexLock lock(dispatchMutex);
        dispatchQueue.push_back(std::move(record));
        asleep = std::exchange(workerAsleep, false);  // one wake-up is enough
    }
    notifyIfAsleep(asleep);
}

void DispatchQueue::appendAll(SignalMsgQueue& records, size_t most) {
    if (records.empty() || most == 0) return;
    // With 5 records and most = 3, the first 3 are queued and 2 stay in records.
    const auto end = records.begin() + static_cast<std::ptrdiff_t>(std::min(most, records.size()));
    for (auto record = records.begin(); record != end; ++record) charge(**record);
    bool asleep = false;
    {
        MutexLock lock(dispatchMutex);
        for (auto record = records.begin(); record != end; ++record)
            dispatchQueue.push_back(std::move(*record));
        asleep = std::exchange(workerAsleep, false);  // one wake-up is enough
    }
    records.erase(records.begin(), end);
    notifyIfAsleep(asleep);
}

void DispatchQueue::notifyIfAsleep(bool asleep) {
    // A worker that is not asleep looks at the queue before it sleeps, under
    // the lock the record was queued under: it cannot miss it. One that is
    // gets one wake-up; what is queued before it runs needs none.
    if (asleep) recordQueued.notify_one();
}

// Sends no wake-up: the dispatch worker calls this itself before its loop and looks at the queue
// next.
void DispatchQueue::putInFront(SignalMsgQueue records) {
    for (SignalMsgPtr& record : records) charge(*record);
    MutexLock lock(dispatchMutex);
    midQueue = std::move(records);
    dispatchQueue.insert(dispatchQueue.begin(), std::make_move_iterator(midQueue.begin()),
                         std::make_move_iterator(midQueue.end()));
    midQueue.clear();
}

void DispatchQueue::takeAll(SignalMsgQueue& records) {
    MutexLock lock(dispatchMutex);
    records.swap(dispatchQueue);
}

void DispatchQueue::giveBack(SignalMsgQueue& records) {
    if (records.empty()) return;
    MutexLock lock(dispatchMutex);
    // With nothing waiting, a swap replaces the record-by-record moves and leaves the caller an
    // empty queue.
    if (delivered.empty()) {
        delivered.swap(records);
        return;
    }
    for (SignalMsgPtr& record : records) delivered.push_back(std::move(record));
    records.clear();
}

void DispatchQueue::destroyDelivered() {
    SignalMsgQueue done;
    {
        MutexLock lock(dispatchMutex);
        done.swap(delivered);
    }
}

void DispatchQueue::waitForRecord() {
    MutexLock lock(dispatchMutex);
    // Tested again after each wake-up, since a condition variable may wake without cause;
    // workerAsleep is then set anew.
    while (dispatchQueue.empty() && !wakeAsked) {
        workerAsleep = true;
        lock.wait(recordQueued);
    }
    workerAsleep = false;
    // Several wake() calls before this point count as one.
    wakeAsked = false;
}

void DispatchQueue::wake() {
    {
        MutexLock lock(dispatchMutex);
        wakeAsked = true;
    }
    recordQueued.notify_one();
}

void DispatchQueue::clear() {
    SignalMsgQueue mid;
    SignalMsgQueue queued;
    SignalMsgQueue done;
    {
        MutexLock lock(dispatchMutex);
        mid.swap(midQueue);
        queued.swap(dispatchQueue);
        done.swap(delivered);
    }
    // Destroyed outside the lock, front to back, the mid records first.
    while (!mid.empty()) mid.pop_front();
    while (!queued.empty()) queued.pop_front();
    done.clear();
}

size_t DispatchQueue::size() {
    MutexLock lock(dispatchMutex);
    return dispatchQueue.size();
}

}  // namespace kiv
