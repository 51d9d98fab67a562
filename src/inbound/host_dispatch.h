// Delivery of queued signals to the host.
#ifndef KIV_INBOUND_HOST_DISPATCH_H
#define KIV_INBOUND_HOST_DISPATCH_H

#include "core/signal_msg.h"

namespace kiv {

class DispatchQueue;
struct SignalConfig;

class HostDispatch {
public:
    HostDispatch(const SignalConfig& config, DispatchQueue& dispatchQueue)
        : config(config), dispatchQueue(dispatchQueue) {}

    // Once per start of the dispatch worker: fetches the stored history and
    // puts it, closed by a "midOver" record, ahead of everything queued.
    void dealMidMsg();

    // Delivers one record to the host.
    void dealCustomMsg(const SignalMsg& record);

private:
    [[maybe_unused]] const SignalConfig& config;
    [[maybe_unused]] DispatchQueue& dispatchQueue;
};

}  // namespace kiv

#endif
