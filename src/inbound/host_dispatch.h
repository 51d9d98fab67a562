// The dispatch worker: delivery of queued signals to the host, and the
// history fetched at start.
#ifndef KIV_INBOUND_HOST_DISPATCH_H
#define KIV_INBOUND_HOST_DISPATCH_H

#include <atomic>

#include "core/signal_msg.h"

namespace kiv {

class DispatchQueue;
class HistoryQuery;
class ReceivedSignalProcessor;
class ServerTime;
struct SignalConfig;

class HostDispatch {
public:
    HostDispatch(const std::atomic<bool>& running, const SignalConfig& config,
                 DispatchQueue& dispatchQueue, HistoryQuery& history,
                 const ReceivedSignalProcessor& processor, ServerTime& serverTime)
        : running(running), config(config), dispatchQueue(dispatchQueue), history(history),
          processor(processor), serverTime(serverTime) {}

    // Thread body: dealMidMsg once, then, while `running` holds, takes
    // every queued record at once and delivers them in order, and sleeps in
    // the queue's wait when none is left.
    void runDispatchWorker();

    // Once per start of the dispatch worker: fetches the history (when asked
    // to at start) and puts its signals addressed to the current user, closed
    // by a "midOver" record, ahead of everything queued. Dispatch worker.
    void dealMidMsg();

    // Raises the record's event: "signal_onReceiveSignalCallback",
    // "signal_onMidSignalCallback" or "signal_onMidOverCallback" by its type.
    // Dispatch worker.
    void dealCustomMsg(const SignalMsg& record);

private:
    // The "mid" records of the history text; false when it is not an array
    // of pages, and then nothing is to be queued. The text is emptied once
    // parsed.
    bool midRecords(std::string& pagesText, SignalMsgQueue& records);

    const std::atomic<bool>& running;
    const SignalConfig& config;
    DispatchQueue& dispatchQueue;
    HistoryQuery& history;
    const ReceivedSignalProcessor& processor;
    ServerTime& serverTime;
};

}  // namespace kiv

#endif
