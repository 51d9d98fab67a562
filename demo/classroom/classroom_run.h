// One classroom run: the library loaded by name, a simulated room on the
// stand-in below it, the host's own sends with receipts, and the report.
#ifndef KIV_DEMO_CLASSROOM_CLASSROOM_RUN_H
#define KIV_DEMO_CLASSROOM_CLASSROOM_RUN_H

#include <cstdint>
#include <functional>
#include <string>

#include "demo/classroom/classroom_report.h"
#include "standin/room/classroom_room.h"

namespace classroom {

struct RunOptions {
    standin::RoomConfig room;
    int durationMs = 30000;              // of sending; the run then drains
    double localSendsPerSecond = 1.0;    // the host's receipt-requesting signals
    std::string libraryName;             // empty: the platform's file name
    // The library's gap wait, set through its measurement variable before
    // it is loaded; below 0 the library's default.
    int gapWaitMs = -1;
};

// A line of live counters, every half second or so.
using ProgressSink = std::function<void(const std::string& line)>;

// Runs the classroom; false (with error set) when the library could not be
// loaded or the room not entered.
bool runClassroom(const RunOptions& options, const ProgressSink& progress, ClassroomReport& report,
                  std::string& error);

}  // namespace classroom

#endif
