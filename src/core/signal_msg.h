// The record that carries one signal between the library's queues.
#ifndef KIV_CORE_SIGNAL_MSG_H
#define KIV_CORE_SIGNAL_MSG_H

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "core/budget_charge.h"
#include "core/signal_members.h"

namespace kiv {

// One signal ("custom", "mid" or "midOver") on its way from intake to the
// host, or the completion context of one send. It has one holder at a time.
struct SignalMsg {
    std::string signalKey;
    std::string msgType;
    std::string method;
    std::string base;
    std::string content;

    // Set on a service-road signal, whose key the ordering worker takes
    // from content when it reaches the record, so that content is parsed
    // there once and the queue holds only texts while it waits.
    bool keyFromContent = false;
    // A signal the service road did not bring when it was due: an other-road
    // copy whose service-road twin did not follow, or a history result. At
    // or below its sender's last number it is handed on late, as it is,
    // without moving that number back.
    bool recovered = false;
    // Set by the ordering worker on a recovered signal it hands on after
    // later numbers of its sender.
    bool late = false;
    // The other road's copy, not the service's text.
    bool otherRoadCopy = false;
    // Its "t" as read when it came; -1 when it had none that is usable.
    int64_t signalTime = -1;
    // content parsed, with its members, kept by the ordering worker from
    // the keying to the processing; null otherwise.
    std::unique_ptr<ParsedSignal> parsed;
    // What the record is charged against the budget of the store that holds
    // it: the held signals from the intake queue until the ordering worker
    // hands it on, then the dispatch queue until it is delivered.
    BudgetCharge charge;
};

using SignalMsgPtr = std::unique_ptr<SignalMsg>;

// A FIFO that owns its records: whoever takes one out owns it.
using SignalMsgQueue = std::deque<SignalMsgPtr>;

}  // namespace kiv

#endif
