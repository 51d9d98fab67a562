#include "ordering/ordering_worker.h"

#include "platform/platform.h"

namespace kiv {

void OrderingWorker::runOrderingWorker() {
    while (running.load()) {
        orderingCycle();
        platform::sleepMs(kPollMs);
    }
}

// Not built yet: ordering, gap filling and outage recovery come with the receive path.
void OrderingWorker::orderingCycle() {}

}  // namespace kiv
