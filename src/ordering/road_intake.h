// Intake of received signals from the two roads.
#ifndef KIV_ORDERING_ROAD_INTAKE_H
#define KIV_ORDERING_ROAD_INTAKE_H

#include "service/signal_sdk.h"

namespace kiv {

class JsonReader;
class RecvQueue;
struct OrderingState;
struct SignalMsg;

class RoadIntake {
public:
    // The intake made last is the one that onServiceSignal feeds, until it
    // is destroyed.
    RoadIntake(RecvQueue& recvQueue, OrderingState& ordering);
    ~RoadIntake();
    RoadIntake(const RoadIntake&) = delete;
    RoadIntake& operator=(const RoadIntake&) = delete;

    // Each road's text as it came, any thread. Both roads drop a null text,
    // and a text over the size limit with a log line before it is copied.

    // A signal from the service's receive routine: queued as it came;
    // keyFromContent below keys it later.
    void recvSignalRoadMsg(const char* text);

    // A signal that the host received over its own transport.
    void recvOtherRoadMsg(const char* text);

private:
    RecvQueue& recvQueue;
    OrderingState& ordering;
};

// The service's receive routine, on the service's threads: the text goes
// to the active intake's recvSignalRoadMsg.
void SIGNAL_CALL onServiceSignal(const char* signalJson);

// Gives a service-road record its key, "<suId>_<seq>" ("" and 0 for what
// the signal lacks), and keeps the parsed signal in the record; a text that
// does not parse leaves the key empty. Ordering worker only.
void keyFromContent(SignalMsg& record, JsonReader& reader);

// Keeps the parsed content in the record; false, and nothing kept, when it
// does not parse. Ordering worker only.
bool parseContent(SignalMsg& record, JsonReader& reader);

}  // namespace kiv

#endif
