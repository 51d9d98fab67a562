// Delivery against loss rate: the share of custom signals the host received,
// with both roads (with the library's gap wait and with none) and with the
// service road alone, beside the share that either road carried in that very
// run, the most a library can deliver there, as CSV and an SVG chart. The
// expectation 1 - p^2 is not that limit: each run draws its losses, and a
// point of some 300 signals lands a few percent either side of it.
#ifndef KIV_DEMO_CLASSROOM_SWEEP_H
#define KIV_DEMO_CLASSROOM_SWEEP_H

#include <functional>
#include <string>
#include <vector>

namespace classroom {

struct SweepPoint {
    double loss = 0;
    double bothRoads = 0;        // share delivered, 0..1, with the gap wait
    double bothRoadsNoWait = 0;  // with a gap wait of 0
    double serviceOnly = 0;
    double carried = 0;          // share carried by at least one road, both-roads run
    double expected() const { return 1.0 - loss * loss; }
};

// What a sweep varies besides the loss rate.
struct SweepSetting {
    int gapWaitMs = -1;      // of the both-roads runs; below 0 the library's default
    double signalsPerSecond = 5;  // per participant
    double delayShare = 0;        // share of the copies delayed on each road
    int delayMs = 0;
};

// Told before each run of a sweep: runs done of all, the loss of the point
// being run, and the seconds so far.
using SweepProgress = std::function<void(int done, int total, double loss, double seconds)>;

// Runs each point in a fresh process of the program (the library keeps its
// ordering state for the life of a process); false with error set when a
// run fails.
bool runSweep(const std::string& program, const SweepSetting& setting,
              std::vector<SweepPoint>& points, std::string& error,
              const SweepProgress& progress = nullptr);

// The progress bar of a sweep within columns: "[####....] 4/33 runs done,
// running loss 5%, about 2 min 10 s left".
std::string sweepProgressLine(int done, int total, double loss, double seconds, int columns);

std::string sweepCsv(const std::vector<SweepPoint>& points);
// gapWaitMs: the wait of the both-roads curve, for its label.
std::string sweepSvg(const std::vector<SweepPoint>& points, int gapWaitMs);

}  // namespace classroom

#endif
