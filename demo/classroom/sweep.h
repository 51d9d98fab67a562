// Delivery against loss rate: the share of custom signals the host received,
// with both roads and with the service road alone, as CSV and an SVG chart.
#ifndef KIV_DEMO_CLASSROOM_SWEEP_H
#define KIV_DEMO_CLASSROOM_SWEEP_H

#include <string>
#include <vector>

namespace classroom {

struct SweepPoint {
    double loss = 0;
    double bothRoads = 0;    // share delivered, 0..1
    double serviceOnly = 0;
};

// Runs each point in a fresh process of the program (the library keeps its
// ordering state for the life of a process); false with error set when a
// run fails.
bool runSweep(const std::string& program, std::vector<SweepPoint>& points, std::string& error);

std::string sweepCsv(const std::vector<SweepPoint>& points);
std::string sweepSvg(const std::vector<SweepPoint>& points);

}  // namespace classroom

#endif
