// The ordering worker: turns the roads' raw feed into the ordered,
// de-duplicated feed for the rest of the library.
#ifndef KIV_ORDERING_ORDERING_WORKER_H
#define KIV_ORDERING_ORDERING_WORKER_H

#include <atomic>

namespace kiv {

class DispatchQueue;
class RecvQueue;
struct OrderingState;

class OrderingWorker {
public:
    OrderingWorker(const std::atomic<bool>& running, RecvQueue& recvQueue,
                   OrderingState& ordering, DispatchQueue& dispatchQueue)
        : running(running), recvQueue(recvQueue), ordering(ordering),
          dispatchQueue(dispatchQueue) {}

    static constexpr unsigned kPollMs = 10;

    // Thread body: one cycle every poll interval while `running` holds.
    void runOrderingWorker();

private:
    void orderingCycle();

    const std::atomic<bool>& running;
    [[maybe_unused]] RecvQueue& recvQueue;
    [[maybe_unused]] OrderingState& ordering;
    [[maybe_unused]] DispatchQueue& dispatchQueue;
};

}  // namespace kiv

#endif
