// Delivery against loss rate: the share of custom signals the host received,
// with both roads (with the library's gap wait and with none) and with the
// service road alone, beside the limit 1 - p^2 of a library that used every
// copy either road carried, as CSV and an SVG chart.
#ifndef KIV_DEMO_CLASSROOM_SWEEP_H
#define KIV_DEMO_CLASSROOM_SWEEP_H

#include <string>
#include <vector>

namespace classroom {

struct SweepPoint {
    double loss = 0;
    double bothRoads = 0;        // share delivered, 0..1, with the gap wait
    double bothRoadsNoWait = 0;  // with a gap wait of 0
    double serviceOnly = 0;
    double limit() const { return 1.0 - loss * loss; }
};

// What a sweep varies besides the loss rate.
struct SweepSetting {
    int gapWaitMs = -1;      // of the both-roads runs; below 0 the library's default
    double signalsPerSecond = 5;  // per participant
    double delayShare = 0;        // share of the copies delayed on each road
    int delayMs = 0;
};

// Runs each point in a fresh process of the program (the library keeps its
// ordering state for the life of a process); false with error set when a
// run fails.
bool runSweep(const std::string& program, const SweepSetting& setting,
              std::vector<SweepPoint>& points, std::string& error);

std::string sweepCsv(const std::vector<SweepPoint>& points);
// gapWaitMs: the wait of the both-roads curve, for its label.
std::string sweepSvg(const std::vector<SweepPoint>& points, int gapWaitMs);

}  // namespace classroom

#endif
