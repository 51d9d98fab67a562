// Intake of received signals from the two roads.
#ifndef KIV_ORDERING_ROAD_INTAKE_H
#define KIV_ORDERING_ROAD_INTAKE_H

#include <string>

namespace kiv {

class RecvQueue;
struct OrderingState;

class RoadIntake {
public:
    RoadIntake(RecvQueue& recvQueue, OrderingState& ordering)
        : recvQueue(recvQueue), ordering(ordering) {}

    // A signal from the service's receive routine, any thread.
    void recvSignalRoadMsg(const std::string& text);

    // A signal that the host received over its own transport, any thread.
    void recvOtherRoadMsg(const std::string& text);

private:
    RecvQueue& recvQueue;
    OrderingState& ordering;
};

}  // namespace kiv

#endif
