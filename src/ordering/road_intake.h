// Intake of received signals from the two roads.
#ifndef KIV_ORDERING_ROAD_INTAKE_H
#define KIV_ORDERING_ROAD_INTAKE_H

#include <string>

#include "service/signal_sdk.h"

namespace kiv {

class JsonReader;
class RecvQueue;
struct OrderingState;
struct SignalMsg;

// The roads as the size limit's log line names them.
inline const char* const kServiceRoad = "the service road";
inline const char* const kOtherRoad = "the other road";

class RoadIntake {
public:
    // The intake made last is the one that onServiceSignal feeds, until it
    // is destroyed.
    RoadIntake(RecvQueue& recvQueue, OrderingState& ordering);
    ~RoadIntake();
    RoadIntake(const RoadIntake&) = delete;
    RoadIntake& operator=(const RoadIntake&) = delete;

    // A signal from the service's receive routine, any thread. It is
    // queued as it came; keyFromContent below keys it later. Both roads drop
    // a text over the size limit.
    void recvSignalRoadMsg(const std::string& text);

    // A signal that the host received over its own transport, any thread.
    void recvOtherRoadMsg(const std::string& text);

private:
    RecvQueue& recvQueue;
    OrderingState& ordering;
};

// The service's receive routine, on the service's threads: a text within
// the size limit goes to the active intake's recvSignalRoadMsg.
void SIGNAL_CALL onServiceSignal(const char* signalJson);

// Gives a service-road record its key, "<suId>_<seq>" ("" and 0 for what
// the signal lacks), and keeps the parsed signal in the record; a text that
// does not parse leaves the key empty. Ordering worker only.
void keyFromContent(SignalMsg& record, JsonReader& reader);

}  // namespace kiv

#endif
