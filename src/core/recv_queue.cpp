/*
 * Queues incoming signals and charges their bytes to one shared counter, held, dropping the oldest
 * queued ones when it passes the budget. Both append paths charge before taking the lock, then
 * push the slot and trim. takeAll swaps the queue out and turns texts into records that keep their
 * charge; putInFront returns records ahead of newer arrivals without charging them twice.
 */
#include "core/recv_queue.h"

#include <iterator>
#include <utility>

#include "base/entry_guard.h"
#include "platform/platform.h"

namespace kiv {

QueuedSignal::QueuedSignal(std::string signalText, std::atomic<size_t>& charged)
    : text(std::move(signalText)), account(&charged) {
    // Runs after the initialisers because chargedBytes reads both text and account: a 40-byte text
    // charges 40 + kRecordOverheadBytes.
    charged.fetch_add(chargedBytes());
}

QueuedSignal::QueuedSignal(QueuedSignal&& other) noexcept
    : record(std::move(other.record)), text(std::move(other.text)), account(other.account) {
    other.account = nullptr;
}

QueuedSignal& QueuedSignal::operator=(QueuedSignal&& other) noexcept {
    if (this != &other) {
        // The old charge must go back first, while text still has the length it was charged for.
        release();
        record = std::move(other.record);
        text = std::move(other.text);
        account = other.account;
        other.account = nullptr;
    }
    return *this;
}

size_t QueuedSignal::chargedBytes() const {
    if (record != nullptr) return record->charge.chargedBytes();
    return account != nullptr ? text.size() + budget::kRecordOverheadBytes : 0;
}

void QueuedSignal::release() {
    if (record != nullptr) record->charge.release();
    // Only a text slot has account set. chargedBytes gives 0 once it is null, so it is cleared
    // last, and a second call subtracts nothing.
    if (account != nullptr) account->fetch_sub(chargedBytes());
    account = nullptr;
}

SignalMsgPtr QueuedSignal::intoRecord() {
    if (record != nullptr) return std::move(record);
    SignalMsgPtr made(new SignalMsg());
    made->msgType = "custom";
    made->keyFromContent = true;
    // The size is read before text is moved away below; account is then cleared so that the slot's
    // destructor does not hand back the charge the record now carries.
    if (account != nullptr) made->charge = BudgetCharge::adopt(*account, chargedBytes());
    account = nullptr;
    made->content = std::move(text);
    return made;
}

void RecvQueue::append(SignalMsgPtr record) {
    charge(*record);
    push(QueuedSignal(std::move(record)));
}

void RecvQueue::appendText(std::string text) { push(QueuedSignal(std::move(text), held)); }

void RecvQueue::push(QueuedSignal signal) {
    DroppedSignals droppedSignals;  // destroyed after the lock
    MutexLock lock(recvQueueMutex);
    recvQueue.push_back(std::move(signal));
    dropOldest(recvQueue, droppedSignals);
}

SignalMsgQueue RecvQueue::takeAll() {
    QueuedSignals held;
    {
        MutexLock lock(recvQueueMutex);
        held.swap(recvQueue);
    }
    // Texts become records here, outside the lock. A record that cannot be
    // had (an allocation failed) loses its signal alone, not the intake.
    SignalMsgQueue taken;
    for (QueuedSignal& signal : held)
        runGuarded("ordering worker", [&] { taken.push_back(signal.intoRecord()); });
    return taken;
}

void RecvQueue::putInFront(SignalMsgQueue records) {
    putInFront(std::move(records), SignalMsgQueue());
}

void RecvQueue::putInFront(SignalMsgQueue kept, SignalMsgQueue waiting) {
    for (SignalMsgPtr& record : kept) charge(*record);
    for (SignalMsgPtr& record : waiting) charge(*record);
    DroppedSignals droppedSignals;
    MutexLock lock(recvQueueMutex);
    // Trims waiting before the merge, since in the joined queue kept stands in front and would be
    // dropped first.
    dropOldest(waiting, droppedSignals);
    QueuedSignals front;
    for (SignalMsgPtr& record : kept) front.emplace_back(std::move(record));
    for (SignalMsgPtr& record : waiting) front.emplace_back(std::move(record));
    recvQueue.insert(recvQueue.begin(), std::make_move_iterator(front.begin()),
                     std::make_move_iterator(front.end()));
    dropOldest(recvQueue, droppedSignals);
}

void RecvQueue::charge(SignalMsg& record) {
    if (!record.charge.charged()) record.charge = BudgetCharge(held, chargeOf(record));
}

namespace {
QueuedSignal& queuedOf(QueuedSignal& signal) { return signal; }
QueuedSignal queuedOf(SignalMsgPtr& record) { return QueuedSignal(std::move(record)); }
}  // namespace

template <typename Queue>
void RecvQueue::dropOldest(Queue& from, DroppedSignals& droppedSignals) {
    // putInFront passes the same vector twice, so counting from here keeps the second tally from
    // repeating the first.
    const size_t before = droppedSignals.size();
    uint64_t droppedBytes = 0;
    // held also counts records the worker has, so the queue can run empty with the budget still
    // exceeded. With a budget of 100, 90 at the worker and three queued signals of 10, two are
    // dropped.
    while (held.load() > budgetBytes && !from.empty()) {
        QueuedSignal signal(std::move(queuedOf(from.front())));
        from.pop_front();
        droppedBytes += signal.chargedBytes();
        signal.release();
        droppedSignals.push_back(std::move(signal));
    }
    if (droppedSignals.size() > before)
        droppedTally.add(droppedSignals.size() - before, droppedBytes, platform::tickCountMs());
}

void RecvQueue::clear() {
    QueuedSignals dropped;  // destroyed outside the lock
    MutexLock lock(recvQueueMutex);
    dropped.swap(recvQueue);
}

size_t RecvQueue::size() {
    MutexLock lock(recvQueueMutex);
    return recvQueue.size();
}

}  // namespace kiv
