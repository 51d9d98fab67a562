#include "core/recv_queue.h"

#include <iterator>

namespace kiv {

void RecvQueue::append(SignalMsgPtr record) {
    std::lock_guard<std::mutex> lock(recvQueueMutex);
    recvQueue.push_back(std::move(record));
}

SignalMsgQueue RecvQueue::takeAll() {
    SignalMsgQueue taken;
    std::lock_guard<std::mutex> lock(recvQueueMutex);
    taken.swap(recvQueue);
    return taken;
}

void RecvQueue::putInFront(SignalMsgQueue records) {
    std::lock_guard<std::mutex> lock(recvQueueMutex);
    recvQueue.insert(recvQueue.begin(), std::make_move_iterator(records.begin()),
                     std::make_move_iterator(records.end()));
}

void RecvQueue::clear() {
    SignalMsgQueue dropped = takeAll();  // destroyed outside the lock
}

size_t RecvQueue::size() {
    std::lock_guard<std::mutex> lock(recvQueueMutex);
    return recvQueue.size();
}

}  // namespace kiv
