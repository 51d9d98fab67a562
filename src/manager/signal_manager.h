// The one process-wide object: configuration, the two workers with their
// queues, and every area of signalling state, wired together.
#ifndef KIV_MANAGER_SIGNAL_MANAGER_H
#define KIV_MANAGER_SIGNAL_MANAGER_H

#include <atomic>
#include <thread>

#include "core/recv_queue.h"
#include "core/server_time.h"
#include "core/signal_config.h"
#include "history/history_query.h"
#include "inbound/dispatch_queue.h"
#include "inbound/host_dispatch.h"
#include "inbound/signal_processing.h"
#include "ordering/ordering_state.h"
#include "ordering/ordering_worker.h"
#include "ordering/road_intake.h"
#include "outbound/custom_signal_sender.h"
#include "outbound/receipt_msg_manager.h"

namespace kiv {

class SignalManager {
    // First, as both workers hold it. Written by startWork and stop, read by
    // both workers.
    std::atomic<bool> running{false};

public:
    // The one manager, created on the first call (safe when several threads
    // make it together) and destroyed when the library is unloaded.
    static SignalManager& instance();

    ~SignalManager();
    SignalManager(const SignalManager&) = delete;
    SignalManager& operator=(const SignalManager&) = delete;

    // Stores fetchMid, restarts both workers; returns 0.
    // REQUIRES: not concurrent with startWork or stop, and not called from a
    // thread that stop would join.
    int startWork(bool fetchMid);

    // Stops and joins both workers and destroys everything queued; returns 0.
    // REQUIRES: as for startWork.
    int stop();

    // The ordering worker's poll count (see OrderingWorker::polls).
    uint64_t orderingPolls() const { return orderingWorker.polls(); }

    SignalConfig config;
    DispatchQueue dispatch;
    RecvQueue recv;
    ServerTime serverTime;
    OrderingState ordering;
    RoadIntake intake{recv, ordering};
    CustomSignalSender sender{config, ordering.otherRoadEnabled, receiptManager, this};
    ReceivedSignalProcessor processor{config, serverTime, sender, receiptManager};
    HistoryQuery history{config, serverTime, recv};
    // The two workers' bodies. While the workers are stopped, a test may run
    // their steps on its own thread instead.
    HostDispatch hostDispatch{running, config, dispatch, history, processor, serverTime};
    OrderingWorker orderingWorker{running, config, recv, ordering, dispatch, processor, history};

    // Declared after everything its threads send through, so that it is
    // destroyed, and its threads end, before any of that.
    ReceiptMsgManager receiptManager{[this](const std::string& base, const std::string& body,
                                            const std::string& method, int sendMode) {
        return sender.sendCustomMsg(base, body, "reSend", method, false, sendMode);
    }};

private:
    struct Lifetime;

    SignalManager();

    std::thread dispatchThread;  // started and joined by startWork and stop only
    std::thread orderingThread;  // started and joined by startWork and stop only
};

}  // namespace kiv

#endif
