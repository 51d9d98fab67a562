// Delivery of queued signals to the host, and the history fetched at start.
#ifndef KIV_INBOUND_HOST_DISPATCH_H
#define KIV_INBOUND_HOST_DISPATCH_H

#include "core/signal_msg.h"

namespace kiv {

class DispatchQueue;
class HistoryQuery;
class ReceivedSignalProcessor;
class ServerTime;
struct SignalConfig;

class HostDispatch {
public:
    HostDispatch(const SignalConfig& config, DispatchQueue& dispatchQueue, HistoryQuery& history,
                 const ReceivedSignalProcessor& processor, ServerTime& serverTime)
        : config(config), dispatchQueue(dispatchQueue), history(history), processor(processor),
          serverTime(serverTime) {}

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

    const SignalConfig& config;
    DispatchQueue& dispatchQueue;
    HistoryQuery& history;
    const ReceivedSignalProcessor& processor;
    ServerTime& serverTime;
};

}  // namespace kiv

#endif
