// The queue of records waiting for the dispatch worker, and the wake-up
// that the worker sleeps on.
#ifndef KIV_INBOUND_DISPATCH_QUEUE_H
#define KIV_INBOUND_DISPATCH_QUEUE_H

#include <atomic>
#include <condition_variable>
#include <cstdint>

#include "core/memory_budget.h"
#include "core/signal_msg.h"
#include "platform/mutex.h"

namespace kiv {

// Every record queued is charged to the queue's budget until it is
// destroyed; the ordering worker waits for room before it hands on more
// (hasRoom).
//
// The dispatch worker gives back what it delivered instead of destroying
// it, and the ordering worker destroys it once a poll (destroyDelivered).
// Most of a record's memory comes from the ordering worker's allocations;
// freed on another thread, each block would go back under the lock of the
// allocator's arena that the ordering worker is using all the while, and
// the dispatch worker would sleep on that lock (with the glibc allocator,
// on more than half of its wake-ups at 50 000 signals a second).
class DispatchQueue {
public:
    explicit DispatchQueue(size_t budgetBytes = budget::kDispatchBudgetBytes)
        : budgetBytes(budgetBytes) {}

    // False while the records queued or being delivered are charged more
    // than the budget. Any thread.
    bool hasRoom() const { return queuedBytes.load() <= budgetBytes; }
    size_t bytes() const { return queuedBytes.load(); }

    // Appends a record at the back; wakes the worker, after unlocking, only
    // when it sleeps: a busy worker takes it with the rest.
    void append(SignalMsgPtr record);

    // Appends the first `most` records of records (every one by default),
    // taking them out of it, under one lock; wakes the worker as append does.
    void appendAll(SignalMsgQueue& records, size_t most = SIZE_MAX);

    // Puts records ahead of everything queued, keeping their order; they
    // pass through `midQueue` under the lock.
    void putInFront(SignalMsgQueue records);

    // Every queued record, in order, into records (empty before), under one
    // lock: the dispatch worker takes what came while it delivered in one
    // step. The two queues trade places, so that neither is made anew.
    void takeAll(SignalMsgQueue& records);

    // The dispatch worker's delivered records (leaving it empty), kept
    // charged until the ordering worker destroys them, outside the lock, on
    // its own thread (destroyDelivered). Each one lock.
    void giveBack(SignalMsgQueue& records);
    void destroyDelivered();

    // The dispatch worker's wait: returns at once when a record is queued or
    // wake() was called since the last wait (a fresh queue's first wait
    // does), and otherwise sleeps until one of them happens. One thread
    // waits: a sleeping waiter is woken once, however much is queued.
    void waitForRecord();
    void wake();

    // Destroys every record, those of `midQueue` first, then the delivered.
    void clear();

    size_t size();

private:
    void charge(SignalMsg& record);

    const size_t budgetBytes;
    std::atomic<size_t> queuedBytes{0};  // changed through the records' charges
    // Wakes the worker out of waitForRecord after unlocking, when it sleeps.
    void notifyIfAsleep(bool asleep);

    Mutex dispatchMutex;
    SignalMsgQueue dispatchQueue GUARDED_BY(dispatchMutex);
    SignalMsgQueue midQueue GUARDED_BY(dispatchMutex);
    SignalMsgQueue delivered GUARDED_BY(dispatchMutex);
    std::condition_variable recordQueued;
    bool workerAsleep GUARDED_BY(dispatchMutex) = false;  // waits, no wake-up on its way
    bool wakeAsked GUARDED_BY(dispatchMutex) = true;  // a fresh queue's first wait returns at once
};

}  // namespace kiv

#endif
