#include "ordering/road_intake.h"

namespace kiv {

// Not built yet: keying and queueing service-road signals comes with the receive path.
void RoadIntake::recvSignalRoadMsg(const std::string&) {}

// Not built yet: caching other-road signals comes with the receive path.
void RoadIntake::recvOtherRoadMsg(const std::string&) {}

}  // namespace kiv
