// Service-road signals and area-query results waiting for the ordering
// worker.
#ifndef KIV_CORE_RECV_QUEUE_H
#define KIV_CORE_RECV_QUEUE_H

#include <mutex>

#include "core/signal_msg.h"

namespace kiv {

class RecvQueue {
public:
    void append(SignalMsgPtr record);

    // Everything queued, leaving the queue empty (one swap under the lock).
    SignalMsgQueue takeAll();

    // Puts records ahead of everything queued, keeping their order.
    void putInFront(SignalMsgQueue records);

    // Destroys every record.
    void clear();

    size_t size();

private:
    std::mutex recvQueueMutex;
    SignalMsgQueue recvQueue;  // guarded by `recvQueueMutex`
};

}  // namespace kiv

#endif
