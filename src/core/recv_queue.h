// Service-road signals and area-query results waiting for the ordering
// worker.
#ifndef KIV_CORE_RECV_QUEUE_H
#define KIV_CORE_RECV_QUEUE_H

#include <atomic>
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "core/budget_charge.h"
#include "core/memory_budget.h"
#include "core/signal_msg.h"
#include "platform/mutex.h"

namespace kiv {

// One queued signal: a record, or a service-road text as it came, which
// becomes a record only when it is taken out. An outage fills the queue
// with texts, so each of those costs its text and this slot alone, not a
// record's five texts. A text's charge goes with it: handed back when the
// slot is destroyed, handed on to the record it becomes.
class QueuedSignal {
public:
    explicit QueuedSignal(SignalMsgPtr record) : record(std::move(record)) {}
    // Charges account what the text's record would be charged.
    QueuedSignal(std::string text, std::atomic<size_t>& account);
    ~QueuedSignal() { release(); }
    QueuedSignal(QueuedSignal&& other) noexcept;
    QueuedSignal& operator=(QueuedSignal&& other) noexcept;
    QueuedSignal(const QueuedSignal&) = delete;
    QueuedSignal& operator=(const QueuedSignal&) = delete;

    size_t chargedBytes() const;
    // Hands the charge back: the signal is let go at the budget.
    void release();
    // The record, or a new "custom" record of the text, keyed later from
    // its content, that carries the text's charge.
    SignalMsgPtr intoRecord();

private:
    SignalMsgPtr record;  // null for a text
    std::string text;
    std::atomic<size_t>* account = nullptr;  // set while a text is charged
};

// The queue charges every record it takes in to the held-signal budget; the
// charge stays with the record while the ordering worker has it, so the
// budget covers the queue, the worker's intake and what an area query holds
// back. Past the budget the oldest queued records are dropped.
class RecvQueue {
public:
    explicit RecvQueue(size_t budgetBytes = budget::kHeldSignalBudgetBytes)
        : budgetBytes(budgetBytes) {}

    // What a record is charged: its text and the record's own cost.
    static size_t chargeOf(const SignalMsg& record) {
        return record.content.size() + budget::kRecordOverheadBytes;
    }

    void append(SignalMsgPtr record);

    // A service-road text as it came, queued as it is.
    void appendText(std::string text);

    // Everything queued, leaving the queue empty (one swap under the lock).
    SignalMsgQueue takeAll();

    // Puts records ahead of everything queued, keeping their order.
    void putInFront(SignalMsgQueue records);

    // Puts kept and then waiting ahead of everything queued. Past the budget
    // the oldest of waiting go first: an area query's result (kept) stands
    // for the service's history, which also holds what waited.
    void putInFront(SignalMsgQueue kept, SignalMsgQueue waiting);

    // Destroys every record.
    void clear();

    size_t size();

    size_t budget() const { return budgetBytes; }

    // Bytes charged by the records queued or still held by the ordering worker.
    size_t heldBytes() const { return held.load(); }

    // The records dropped at the budget, by burst.
    BurstTally& dropped() { return droppedTally; }

    // Charges a record that is not charged yet (one held back over an area
    // query still is) to the held-signal budget; any thread.
    void charge(SignalMsg& record);

private:
    using QueuedSignals = std::deque<QueuedSignal>;
    // What the budget let go of, destroyed after the lock. A vector, since
    // a deque allocates even when nothing is ever dropped into it.
    using DroppedSignals = std::vector<QueuedSignal>;
    void push(QueuedSignal signal);
    // Drops signals from the front of from while the budget is exceeded;
    // they join droppedSignals, to be destroyed outside the lock.
    template <typename Queue>
    void dropOldest(Queue& from, DroppedSignals& droppedSignals) REQUIRES(recvQueueMutex);

    const size_t budgetBytes;
    std::atomic<size_t> held{0};  // changed through the records' charges
    BurstTally droppedTally;
    Mutex recvQueueMutex;
    QueuedSignals recvQueue GUARDED_BY(recvQueueMutex);
};

}  // namespace kiv

#endif
