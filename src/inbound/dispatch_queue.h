// The queue of records waiting for the dispatch worker, and the semaphore
// that wakes it.
#ifndef KIV_INBOUND_DISPATCH_QUEUE_H
#define KIV_INBOUND_DISPATCH_QUEUE_H

#include <atomic>

#include "core/memory_budget.h"
#include "core/semaphore.h"
#include "core/signal_msg.h"
#include "platform/mutex.h"

namespace kiv {

// Every record queued is charged to the queue's budget until the dispatch
// worker has delivered it; the ordering worker waits for room before it
// hands on more (hasRoom).
class DispatchQueue {
public:
    explicit DispatchQueue(size_t budgetBytes = budget::kDispatchBudgetBytes)
        : budgetBytes(budgetBytes) {}

    // False while the records queued or being delivered are charged more
    // than the budget. Any thread.
    bool hasRoom() const { return queuedBytes.load() <= budgetBytes; }
    size_t bytes() const { return queuedBytes.load(); }

    // Appends a record at the back and releases the semaphore once, after
    // unlocking.
    void append(SignalMsgPtr record);

    // Appends every record of records (leaving it empty) under one lock and
    // releases the semaphore once per record, after unlocking.
    void appendAll(SignalMsgQueue& records);

    // Puts records ahead of everything queued, keeping their order; they
    // pass through `midQueue` under the lock.
    void putInFront(SignalMsgQueue records);

    // The front record, or null when the queue is empty.
    SignalMsgPtr takeFront();

    // Sleeps until a record is appended or wake() is called; returns at once
    // while releases are left over from busy times.
    void waitForRecord() { dispatchSemaphore.acquire(); }
    void wake() { dispatchSemaphore.release(); }

    // Destroys every record, those of `midQueue` first.
    void clear();

    size_t size();

private:
    void charge(SignalMsg& record);

    const size_t budgetBytes;
    std::atomic<size_t> queuedBytes{0};  // changed through the records' charges
    Semaphore dispatchSemaphore{1};  // a fresh queue's first wait returns at once
    Mutex dispatchMutex;
    SignalMsgQueue dispatchQueue GUARDED_BY(dispatchMutex);
    SignalMsgQueue midQueue GUARDED_BY(dispatchMutex);
};

}  // namespace kiv

#endif
